// The local objects store of one account: its databases and its stores;
// design in quivet_notestore.h.
#include "base/store/quivet_notestore.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/db/quivet_dbini.h"
#include "base/db/quivet_models_tables.h"
#include "base/db/sqlite3pool.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tloadpagecache.h"
#include "base/store/tobjectfilesweep.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exception>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int OpenExistingFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
constexpr int OpenCreateFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

const QString SqlCategories = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Categories (id INTEGER PRIMARY KEY,lvr INTEGER NOT NULL DEFAULT "
    "0,gi TEXT,SyncOperation INTEGER NOT NULL,RemoteID TEXT,RemoteVersion TEXT,ParentID INTEGER "
    "NOT NULL,Name TEXT,AccessLevel INTEGER,Type INTEGER,IsDeleted INTEGER)");
const QString SqlNotes = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Notes (id INTEGER PRIMARY KEY,lvr INTEGER NOT NULL DEFAULT 0,gi "
    "TEXT,SyncOperation INTEGER NOT NULL,RemoteID TEXT,RemoteVersion TEXT,CategoryID INTEGER NOT "
    "NULL,Name TEXT,Tags TEXT,SourceUrl TEXT,Password TEXT,PasswordHint TEXT,IsStarred "
    "INTEGER,IsEncrypted INTEGER,IsDeleted INTEGER,IsTemplate INTEGER,IsContentChanged "
    "INTEGER,ContentSummary TEXT,ContentSize INTEGER,ContentTypes INTEGER,ContentChecksum "
    "TEXT,LastRemoteContentChecksum TEXT,HasLocalUrl INTEGER,generator TEXT,CreatedTime "
    "INTEGER,UpdatedTime INTEGER)");
const QString SqlLocalUrl = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS localurl (id INTEGER PRIMARY KEY ASC,localmd5 TEXT NOT NULL,url "
    "TEXT NOT NULL,objtype INTEGER NOT NULL DEFAULT 0,objid TEXT NOT NULL,objlocalid INTEGER NOT "
    "NULL)");
const QString SqlAttachments = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Attachments (id INTEGER PRIMARY KEY,lvr INTEGER NOT NULL DEFAULT "
    "0,gi TEXT,SyncOperation INTEGER NOT NULL,RemoteID TEXT,RemoteVersion TEXT,NoteID INTEGER NOT "
    "NULL,Name TEXT,Type INTEGER,Size TEXT,Url TEXT,Checksum TEXT,LocalSource TEXT,IsDeleted "
    "INTEGER,IsDataReady INTEGER,IsDataChanged INTEGER,CreatedTime INTEGER,UpdatedTime INTEGER)");
const QString SqlSync = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Sync (id INTEGER PRIMARY KEY,si INTEGER NOT NULL DEFAULT 0,so "
    "INTEGER NOT NULL DEFAULT 0,slid INTEGER NOT NULL DEFAULT 0,slvr INTEGER NOT NULL DEFAULT "
    "0,srid TEXT,srvr TEXT,lrvr TEXT)");
const char *const SqlIndexes[] = {
    " CREATE INDEX IF NOT EXISTS Idx_Categories_RemoteID ON Categories (RemoteID)",
    " CREATE INDEX IF NOT EXISTS Idx_Notes_RemoteID ON Notes (RemoteID)",
    " CREATE INDEX IF NOT EXISTS Idx_Attach_NoteID ON Attachments (NoteID)",
    " CREATE INDEX IF NOT EXISTS Idx_Attach_RemoteID ON Attachments (RemoteID)",
};

// SQLite's files beside a database: they hold committed data (a WAL before
// its checkpoint, a hot journal), so they go wherever the database goes.
const QString CompanionSuffixes[] = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                     QStringLiteral("-shm")};

// A store whose Finalize fails is still freed, and the next one still goes.
template <class TStore> void FinalizeAndFree(std::unique_ptr<TStore> &AStore) {
  try {
    if (AStore)
      AStore->Finalize();
  } catch (...) {
    // Teardown goes on: the store is freed below either way.
  }
  AStore.reset();
}

// Lower-case column names of ATable, read from an empty result.
QSet<QString> ColumnNames(TSQLite3Database &ADB, const QString &ATable) {
  auto probe =
      ADB.Prepare(QStringLiteral("select * from ") + ATable + QStringLiteral(" where 1=2"));
  probe->Step();
  QSet<QString> names;
  for (int i = 0; i < probe->ColumnCount(); ++i)
    names.insert(probe->ColumnName(i).toLower());
  return names;
}

// Appends each missing (column, statement) in order; failures are tolerated
// (an older file simply keeps working without the column).
void AddMissingColumns(TSQLite3Database &ADB, const QString &ATable,
                       std::initializer_list<std::pair<const char *, const char *>> AColumns) {
  const QSet<QString> present = ColumnNames(ADB, ATable);
  for (const auto &[column, statement] : AColumns) {
    if (!present.contains(QString::fromLatin1(column).toLower()))
      ADB.Execute(QString::fromLatin1(statement));
  }
}

bool EnsureVersionRow(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(QStringLiteral(" select Value from Settings where Key=:Key"));
  if (!BindTextByName(*stat, ":Key", QStringLiteral("DB.Version")))
    return false;
  const int rc = StepRetryLocked(*stat);
  if (rc == SQLITE_ROW)
    return true;
  if (rc != SQLITE_DONE)
    return false;
  stat.reset();
  return ADB.Execute(
      QStringLiteral(" insert into Settings(Key, Value) VALUES('DB.Version', '5.0');"));
}

bool IsBusyCode(int ACode) {
  const int primary = ACode & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamagedCode(int ACode) {
  const int primary = ACode & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// A build whose default for WAL is NORMAL would lose the last commits on
// power loss; every commit of these databases must survive it.
bool SyncEveryCommit(TSQLite3Database &ADB) {
  return ADB.Execute(QStringLiteral("PRAGMA synchronous=FULL;"));
}

// The largest object id among the files below AFolder whose names start with
// decimal digits (bodies "N.db", "N.up", attachment files, thumbnails).
int32_t LargestIdOfFiles(const QString &AFolder) {
  int32_t largest = 0;
  QDirIterator it(AFolder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName().section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const int32_t id = name.toInt(&ok);
    if (ok && id > largest)
      largest = id;
  }
  return largest;
}

// The databases hold note data: made 0600 whatever the folder's mode (SQLite
// gives its journals the database file's mode), and an older file made with
// a wider mode is narrowed when its owner opens it.
bool CreatePrivateFile(const QString &AFileName) {
  const int fd = ::open(QFile::encodeName(AFileName).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return errno == EEXIST;
  return ::close(fd) == 0;
}

void NarrowFileToOwner(const QString &AFileName) {
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (QFileInfo::exists(AFileName) && (QFile::permissions(AFileName) & others))
    QFile::setPermissions(AFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// SQLite makes a new WAL or shared-memory file with the database's mode, but
// one left by an earlier run keeps the mode it was made with.
void NarrowToOwner(const QString &ADatabase) {
  NarrowFileToOwner(ADatabase);
  for (const QString &suffix : CompanionSuffixes)
    NarrowFileToOwner(ADatabase + suffix);
}

// Moves ADatabase's companions beside AAside; false when one stays behind.
bool MoveCompanions(const QString &ADatabase, const QString &AAside) {
  bool moved = true;
  for (const QString &suffix : CompanionSuffixes) {
    if (QFileInfo::exists(ADatabase + suffix))
      moved = QFile::rename(ADatabase + suffix, AAside + suffix) && moved;
  }
  return moved;
}

void RemoveWithCompanions(const QString &ADatabase) {
  QFile::remove(ADatabase);
  for (const QString &suffix : CompanionSuffixes)
    QFile::remove(ADatabase + suffix);
}

// A sync run holds one connection in its body and one in each of its (at
// most four) work threads while the UI thread may hold one: a run finds them
// all idle, and more would only hold memory.
constexpr size_t MaxIdleConnections = 6;

bool FolderExists(const QString &APath) {
  return !APath.isEmpty() && QFileInfo(APath).isDir();
}

} // namespace

TQVLocalObjectsStore::TQVLocalObjectsStore(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVBaseLocalObjectsStore(App, AUser),
      fObjDBPool(TSQLite3ConnectionPool::Create(MaxIdleConnections)),
      fSyncDBPool(TSQLite3ConnectionPool::Create(MaxIdleConnections)) {}

TQVLocalObjectsStore::~TQVLocalObjectsStore() {
  JoinLeftoverSweep();
  // Categories first: notes point at them, never the other way round once
  // the category lists are emptied.  Thumbnail threads are joined before the
  // attachment store goes.
  FinalizeAndFree(fCategoryStore);
  FinalizeAndFree(fNoteStore);
  FinalizeAndFree(fAttachStore);
  // The last connection to close folds the WAL into the database.
  fObjDBPool->CloseAll();
  fSyncDBPool->CloseAll();
}

void TQVLocalObjectsStore::SetDataPath(const QString &APath) {
  fDataPath = IncludeTrailingSlash(APath);
}

QString TQVLocalObjectsStore::DataPath() {
  if (fDataPath.isEmpty())
    fDataPath = ComputeDataPath();
  return fDataPath;
}

QString TQVLocalObjectsStore::ComputeDataPath() {
  if (!fUser || fUser->QuivetUserID() == 0 || !fApp || !fApp->Path())
    return {};
  TQVBaseAppPath &paths = *fApp->Path();
  const QString id = SafePathName(QString::number(fUser->QuivetUserID()));
  QString root = fApp->SystemSettings().DataPath;
  if (!root.isEmpty() && QDir::isRelativePath(root)) {
    root = paths.AppV5UserDataRootPath();
    fApp->SystemSettings().DataPath = root;
  } else if (root.isEmpty()) {
    root = paths.AppV5UserDataRootPath();
  }
  if (!root.isEmpty() && FolderExists(IncludeTrailingSlash(root) + id))
    return IncludeTrailingSlash(root) + id + QLatin1Char('/');
  const QString dataRoot = IncludeTrailingSlash(paths.V90AppDataRootPath());
  if (dataRoot.isEmpty())
    return {};
  for (const QString &candidate :
       {dataRoot + id, dataRoot + QStringLiteral("Green/UserData/") + id}) {
    if (FolderExists(candidate))
      return candidate + QLatin1Char('/');
  }
  const QString created = dataRoot + QStringLiteral("UserData/") + id + QLatin1Char('/');
  if (!ForceDataFolders(created)) {
    Log(QStringLiteral("cannot create the account folder ") + created);
    return {};
  }
  return created;
}

QString TQVLocalObjectsStore::ObjDBFile() {
  const QString path = DataPath();
  return path.isEmpty() ? QString() : path + QStringLiteral("Data/Quivet.db");
}

QString TQVLocalObjectsStore::SyncDBFile() {
  const QString path = DataPath();
  return path.isEmpty() ? QString() : path + QStringLiteral("Data/QVSync.db");
}

QString TQVLocalObjectsStore::ThumbPath() {
  const QString path = DataPath();
  return path.isEmpty() ? QString() : path + QStringLiteral("thumb/");
}

void TQVLocalObjectsStore::Log(const QString &AMsg) {
  if (fApp)
    fApp->QVLog(QString::fromLatin1(LogSource), AMsg, true, 0);
}

bool TQVLocalObjectsStore::OpenDBFile(TSQLite3Database &ADB, const QString &AFileName) {
  if (AFileName.trimmed().isEmpty())
    return false;
  ADB.SetUIBusyTimeout(fUIBusyTimeout);
  try {
    if (QFileInfo::exists(AFileName))
      return ADB.Open(AFileName, OpenExistingFlags) && SyncEveryCommit(ADB);
    if (!ForceDataFolders(QFileInfo(AFileName).absolutePath()) || !CreatePrivateFile(AFileName))
      return false;
    return ADB.Open(AFileName, OpenCreateFlags) && SyncEveryCommit(ADB);
  } catch (const std::exception &) {
    return false;
  }
}

// The WAL syncs once per commit where the rollback journal syncs four times.
// Only a lock or a damaged file stops the opening: any other refusal leaves
// the database in its rollback journal, which is as durable.
bool TQVLocalObjectsStore::SwitchToWAL(TSQLite3Database &ADB) {
  if (ADB.SwitchToWAL())
    return true;
  const int code = ADB.LastError();
  if (IsBusyCode(code) || IsDamagedCode(code))
    return false;
  Log(QStringLiteral("the database stays in its rollback journal (SQLite code %1): %2")
          .arg(code)
          .arg(ADB.FileName()));
  return true;
}

bool TQVLocalObjectsStore::CreateObjectsSchema(TSQLite3Database &ADB) {
  try {
    if (!ADB.Execute(SqlCategories))
      return false;
    AddMissingColumns(ADB, QStringLiteral("Categories"),
                      {{"gi", "Alter Table Categories Add Column gi text;"}});
    bool ok = ADB.Execute(SqlNotes);
    AddMissingColumns(ADB, QStringLiteral("Notes"),
                      {{"gi", "Alter Table Notes Add Column gi text;"},
                       {"IsTemplate", "Alter Table Notes Add Column IsTemplate integer;"},
                       {"generator", "Alter Table Notes Add Column generator text;"}});
    ok = ADB.Execute(SqlLocalUrl) && ok;
    ok = ADB.Execute(SqlAttachments) && ok;
    AddMissingColumns(ADB, QStringLiteral("Attachments"),
                      {{"gi", "Alter Table Attachments Add Column gi text;"}});
    ok = TDBIni::CreateDefaultTable(ADB) && ok;
    ok = ADB.Execute(BuildCreateTableSQL(QStringLiteral("cmdat"), CmdatTableFields())) && ok;
    for (const char *index : SqlIndexes)
      ok = ADB.Execute(QString::fromLatin1(index)) && ok;
    return EnsureVersionRow(ADB) && ok;
  } catch (const std::exception &) {
    return false;
  }
}

bool TQVLocalObjectsStore::CreateSyncSchema(TSQLite3Database &ADB) {
  try {
    return ADB.Execute(SqlSync);
  } catch (const std::exception &) {
    return false;
  }
}

bool TQVLocalObjectsStore::InitObjectsDB(TSQLite3Database &ADB) {
  const QString file = ObjDBFile();
  if (file.trimmed().isEmpty()) {
    fObjDBState = TObjectsDBState::Failed;
    return false;
  }
  if (OpenDBFile(ADB, file) && SwitchToWAL(ADB) && CreateObjectsSchema(ADB)) {
    fObjDBState = TObjectsDBState::Open;
    return true;
  }
  // SQLite reads nothing when it opens a file: a damaged one fails at the
  // first statement, on an open handle.
  const bool opened = ADB.Handle() != nullptr;
  const int code = ADB.LastError();
  ADB.Close();
  if (IsBusyCode(code)) {
    fObjDBState = TObjectsDBState::Busy;
    Log(QStringLiteral("the objects database is busy; the account stays closed: ") + file);
    return false;
  }
  if (opened && IsDamagedCode(code))
    return RecreateObjectsDB(ADB, code);
  fObjDBState = TObjectsDBState::Failed;
  Log(QStringLiteral("the objects database cannot be opened (SQLite code %1); nothing was "
                     "changed: %2")
          .arg(code)
          .arg(file));
  return false;
}

bool TQVLocalObjectsStore::RecreateObjectsDB(TSQLite3Database &ADB, int AFailCode) {
  const QString file = ObjDBFile();
  const QString aside =
      file + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  // A pooled connection would go on writing into the file set aside.
  fObjDBPool->CloseAll();
  if (!QFile::rename(file, aside)) {
    fObjDBState = TObjectsDBState::Failed;
    Log(QStringLiteral("the damaged objects database cannot be set aside: ") + file);
    return false;
  }
  // A WAL left there holds rows of the damaged file; SQLite deletes it once
  // the new, empty file opens.
  if (!MoveCompanions(file, aside)) {
    fObjDBState = TObjectsDBState::Failed;
    Log(QStringLiteral("the journal files of the damaged objects database cannot be set aside: ") +
        file);
    return false;
  }
  fSetAsideFile = aside;
  Log(QStringLiteral("the objects database is damaged (SQLite code %1) and was moved to %2; a new "
                     "one is made")
          .arg(AFailCode)
          .arg(aside));
  // Without the marks a new object could take the id of an old file.
  if (!OpenDBFile(ADB, file) || !SwitchToWAL(ADB) || !CreateObjectsSchema(ADB) ||
      !RaiseHighWaterAboveFiles(ADB)) {
    ADB.Close();
    fObjDBState = TObjectsDBState::Failed;
    return false;
  }
  fObjDBState = TObjectsDBState::SetAside;
  return true;
}

bool TQVLocalObjectsStore::RaiseHighWaterAboveFiles(TSQLite3Database &ADB) {
  const QString path = DataPath();
  const int32_t attachments = std::max(LargestIdOfFiles(path + QStringLiteral("Files")),
                                       LargestIdOfFiles(path + QStringLiteral("Thumbs")));
  return RaiseIdHighWater(ADB, IdKindNotes, LargestIdOfFiles(path + QStringLiteral("Notes"))) &&
         RaiseIdHighWater(ADB, IdKindAttachments, attachments);
}

// Files of writers and rekeys killed with an earlier run (heldtempfile.h):
// they keep old content, deleted notes among it.  Only the folders that hold
// container files alone are swept; copies opened in other programs keep the
// names their programs gave them.  The rekeys' files go before the databases
// open.
void TQVLocalObjectsStore::RemoveCrashLeftovers() {
  int removed = 0;
  for (const QString &database : {ObjDBFile(), SyncDBFile()}) {
    removed += RemoveRekeyLeftovers(database);
    NarrowToOwner(database);
  }
  LogLeftoversRemoved(removed);
}

// The writers' files and the unnamed ones lie among every body file, so
// that walk runs on a thread of its own, started once the records are in
// memory: walking a large account's folders beside the load slowed the
// load.  A writer of this run holds its temporary file locked from its
// creation on, and writes no other file under an id the sweep may take
// (tobjectfilesweep.h).
void TQVLocalObjectsStore::StartLeftoverSweep() {
  TObjectFileSweep sweep;
  if (fIsObjInitialized)
    sweep = NoteStore()->TakeNamedObjectFiles();
  sweep.DataPath = DataPath();
  JoinLeftoverSweep();
  fLeftoverSweep = std::thread([this, sweep = std::move(sweep)]() mutable {
    if (HasSetAsideDatabase(sweep.DataPath))
      sweep.Notes.Through = sweep.Attachs.Through = 0;
    const TObjectFileSweepCount swept = SweepObjectFiles(sweep);
    LogLeftoversRemoved(swept.WriterLeftovers);
    if (swept.Unnamed > 0)
      Log(QStringLiteral("%1 files that no row names (left by an interrupted import) were "
                         "removed")
              .arg(swept.Unnamed));
  });
}

void TQVLocalObjectsStore::LogLeftoversRemoved(int ARemoved) {
  if (ARemoved > 0)
    Log(QStringLiteral("%1 files left by an interrupted write were removed").arg(ARemoved));
}

void TQVLocalObjectsStore::JoinLeftoverSweep() {
  if (fLeftoverSweep.joinable())
    fLeftoverSweep.join();
}

bool TQVLocalObjectsStore::InitSyncDB(TSQLite3Database &ADB) {
  const QString file = SyncDBFile();
  if (file.trimmed().isEmpty())
    return false;
  if (OpenDBFile(ADB, file) && SwitchToWAL(ADB) && CreateSyncSchema(ADB))
    return true;
  const int code = ADB.LastError();
  ADB.Close();
  if (IsBusyCode(code) || !QFileInfo(file).isFile())
    return false;
  // The sync database holds no data: make it again.
  fSyncDBPool->CloseAll();
  RemoveWithCompanions(file);
  if (OpenDBFile(ADB, file) && SwitchToWAL(ADB) && CreateSyncSchema(ADB))
    return true;
  ADB.Close();
  return false;
}

bool TQVLocalObjectsStore::TakeOwnership() {
  const QString path = DataPath();
  if (path.isEmpty() || fAccountLock.isHeld())
    return true;
  if (!ForceDataFolders(path)) {
    fObjDBState = TObjectsDBState::Unwritable;
    Log(QStringLiteral("the account folder cannot be made; the account stays closed: ") + path);
    return false;
  }
  switch (fAccountLock.tryAcquire(path, QStringLiteral("Quivet.lock"))) {
  case qvplatform::FolderLock::Result::Acquired:
    if (Refusal() != TStoreRefusal::None)
      fObjDBState = TObjectsDBState::NotOpened;
    return true;
  case qvplatform::FolderLock::Result::HeldElsewhere:
    fObjDBState = TObjectsDBState::HeldElsewhere;
    Log(QStringLiteral("another program has this account open; the account stays closed: ") + path);
    return false;
  case qvplatform::FolderLock::Result::Unopenable:
    fObjDBState = TObjectsDBState::Unwritable;
    Log(QStringLiteral("the account folder cannot be written (%1); the account stays closed")
            .arg(fAccountLock.errorString()));
    return false;
  case qvplatform::FolderLock::Result::Failed:
    break;
  }
  fObjDBState = TObjectsDBState::Unlockable;
  Log(QStringLiteral("the account folder cannot be locked (%1); the account stays closed")
          .arg(fAccountLock.errorString()));
  return false;
}

TStoreRefusal TQVLocalObjectsStore::Refusal() const {
  switch (fObjDBState) {
  case TObjectsDBState::HeldElsewhere:
    return TStoreRefusal::HeldElsewhere;
  case TObjectsDBState::Unlockable:
    return TStoreRefusal::Unlockable;
  case TObjectsDBState::Unwritable:
    return TStoreRefusal::Unwritable;
  default:
    return TStoreRefusal::None;
  }
}

bool TQVLocalObjectsStore::Owned() const {
  return Refusal() == TStoreRefusal::None;
}

void TQVLocalObjectsStore::Initialize() {
  if (!TakeOwnership())
    return;
  if (!fIsObjInitialized) {
    if (fApp)
      fApp->QVLog(QString::fromLatin1(LogSource), QStringLiteral("Load Data Begin"), false, 0);
    const bool hasPath = !DataPath().isEmpty();
    if (hasPath)
      RemoveCrashLeftovers();
    auto db = std::make_unique<TSQLite3Database>();
    fIsObjInitialized = InitObjectsDB(*db);
    if (fIsObjInitialized) {
      GetAttachs();
      LoadRecords(*db);
      fObjDBPool->Keep(std::move(db));
    }
    if (hasPath)
      StartLeftoverSweep();
    if (fApp)
      fApp->QVLog(QString::fromLatin1(LogSource), QStringLiteral("Load Data End"), false, 0);
  }
  if (!fIsSyncInitialized) {
    auto db = std::make_unique<TSQLite3Database>();
    fIsSyncInitialized = InitSyncDB(*db);
    if (fIsSyncInitialized)
      fSyncDBPool->Keep(std::move(db));
  }
}

void TQVLocalObjectsStore::LoadRecords(TSQLite3Database &ADB) {
  const TLoadPageCache cache(ADB);
  CategoryStore()->LoadAll(&ADB);
  NoteStore()->LoadAll(&ADB);
}

void TQVLocalObjectsStore::SaveChanges() {
  auto db = OpenObjectsDB();
  if (!db)
    return;
  db->BeginTransaction();
  // A store that fails still lets the other save and the commit run.
  RunLoggingFailure(QStringLiteral("saving the categories"),
                    [&] { CategoryStore()->SaveChanges(db.get()); });
  RunLoggingFailure(QStringLiteral("saving the notes"),
                    [&] { NoteStore()->SaveChanges(db.get()); });
  EndTransactionDB(std::move(db));
}

void TQVLocalObjectsStore::RunLoggingFailure(const QString &AWhat,
                                             const std::function<void()> &AStep) {
  try {
    AStep();
  } catch (const std::exception &e) {
    Log(AWhat + QStringLiteral(" failed: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    Log(AWhat + QStringLiteral(" failed"));
  }
}

// Only an existing database is opened here: making one is Initialize's job,
// so a store that could not open its database never makes a new one beside
// the old files.
std::unique_ptr<TSQLite3Database> TQVLocalObjectsStore::OpenExistingDBFile(const QString &AFile) {
  if (AFile.isEmpty() || !QFileInfo(AFile).isFile())
    return nullptr;
  auto db = std::make_unique<TSQLite3Database>();
  if (!OpenDBFile(*db, AFile))
    return nullptr;
  return db;
}

// The time-out is set on every loan: a pooled connection was opened with the
// one in force then.
std::unique_ptr<TSQLite3Database>
TQVLocalObjectsStore::LendConnection(TSQLite3ConnectionPool &APool, const QString &AFile) {
  if (!Owned())
    return nullptr;
  auto db = APool.Lend([&] { return OpenExistingDBFile(AFile); });
  if (db)
    db->SetUIBusyTimeout(fUIBusyTimeout);
  return db;
}

std::unique_ptr<TSQLite3Database> TQVLocalObjectsStore::OpenObjectsDB() {
  return LendConnection(*fObjDBPool, ObjDBFile());
}

std::unique_ptr<TSQLite3Database> TQVLocalObjectsStore::OpenSyncObjectsDB() {
  return LendConnection(*fSyncDBPool, SyncDBFile());
}

std::unique_ptr<TSQLite3Database> TQVLocalObjectsStore::BeginTransactionDB() {
  auto db = OpenObjectsDB();
  if (db)
    db->BeginTransaction();
  return db;
}

void TQVLocalObjectsStore::EndTransactionDB(std::unique_ptr<TSQLite3Database> ADB) {
  if (!ADB)
    return;
  RunLoggingFailure(QStringLiteral("committing the local database"), [&] { ADB->Commit(); });
  RunLoggingFailure(QStringLiteral("closing the local database"), [&] { ADB->Close(); });
}

TQVLocalCategoryStore *TQVLocalObjectsStore::CategoryStore() {
  if (!fCategoryStore)
    fCategoryStore = std::make_unique<TQVLocalCategoryStore>(fApp, this);
  return fCategoryStore.get();
}

TQVLocalNoteStore *TQVLocalObjectsStore::NoteStore() {
  if (!fNoteStore)
    fNoteStore = std::make_unique<TQVLocalNoteStore>(fApp, this);
  return fNoteStore.get();
}

TQVBaseLocalCategoryStore *TQVLocalObjectsStore::GetCategories() {
  return CategoryStore();
}

TQVBaseLocalNoteStore *TQVLocalObjectsStore::GetNotes() {
  return NoteStore();
}

TQVBaseLocalAttachStore *TQVLocalObjectsStore::GetAttachs() {
  if (!fAttachStore && fAttachStoreFactory)
    fAttachStore = fAttachStoreFactory(fApp, this);
  return fAttachStore.get();
}
