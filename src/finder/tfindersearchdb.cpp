// The indexer's search database; design in tfindersearchdb.h.
#include "finder/tfindersearchdb.h"

#include "base/db/sqlite3wrap.h"
#include "base/settings/zrlogutils.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kLogSource = QStringLiteral("qvfinder.searchdb");
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS NOTECONTENT(ID INTEGER PRIMARY KEY AUTOINCREMENT,OBJID INTEGER "
    "NOT NULL DEFAULT 0,CONTENTTYPE INTEGER NOT NULL DEFAULT 0,CONTENTSIZE INTEGER NOT NULL "
    "DEFAULT 0,CONTENT TEXT);",
    "CREATE INDEX IF NOT EXISTS IDX_OBJID ON NOTECONTENT (OBJID);",
    "CREATE TABLE IF NOT EXISTS CFG(ID INTEGER PRIMARY KEY AUTOINCREMENT,CType INTEGER NOT NULL "
    "DEFAULT 0,CValue TEXT);",
};

const QString kSelectNote =
    QStringLiteral(" SELECT OBJID FROM NOTECONTENT WHERE (OBJID=?1) AND (CONTENTTYPE=1)");
const QString kSelectIndexBuilt = QStringLiteral(" SELECT ID FROM CFG WHERE (CType=101)");

void log(const QString &text) {
  WriteLog(kLogSource, text);
}

bool isUnder(const QString &path, const QString &folder) {
  return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The database path the client may name, resolved; empty when refused.
QString resolveDatabasePath(const QString &path, const QString &dataRoot) {
  const QFileInfo file(path);
  if (!file.isAbsolute() || QDir::cleanPath(path) != path ||
      file.fileName() != QLatin1String(TFinderSearchDB::FileName) ||
      file.dir().dirName() != QLatin1String("Data"))
    return {};
  const QString root = QFileInfo(dataRoot).canonicalFilePath();
  const QString folder = QFileInfo(file.path()).canonicalFilePath();
  if (root.isEmpty() || folder.isEmpty() || !isUnder(folder, root))
    return {};
  const QString resolved = folder + QLatin1Char('/') + file.fileName();
  struct stat st {};
  if (lstat(QFile::encodeName(resolved).constData(), &st) == 0 && !S_ISREG(st.st_mode))
    return {};
  return resolved;
}

} // namespace

int StepWithRetry(TSQLite3Statement *Statement) {
  return Statement ? StepRetryLocked(*Statement) : SQLITE_MISUSE;
}

TFinderSearchDB::TFinderSearchDB(QString DataRoot) : mDataRoot(std::move(DataRoot)) {}

TFinderSearchDB::~TFinderSearchDB() {
  std::lock_guard guard(mLock);
  CloseLocked();
}

void TFinderSearchDB::CloseLocked() {
  if (mDB)
    mDB->Close();
  mDB.reset();
}

TSearchDBOpenResult TFinderSearchDB::OpenSearchDB(const QString &Path) {
  TSearchDBOpenResult result;
  const QString resolved = resolveDatabasePath(Path, mDataRoot);
  if (resolved.isEmpty()) {
    log(QStringLiteral("[OpenSearchDB] refused a database outside the account folders: %1")
            .arg(Path));
    return result;
  }
  result.Accepted = true;
  std::lock_guard guard(mLock);
  if (!mPath.isEmpty() && mPath != resolved) {
    CloseLocked();
    mPath.clear();
    mFolder.clear();
    ++mGeneration;
    result.PathChanged = true;
  }
  const bool existed = QFileInfo::exists(resolved);
  mPath = resolved;
  mFolder = QFileInfo(resolved).path() + QLatin1Char('/');
  if (!mDB) {
    mDB = std::make_unique<TSQLite3Database>();
    if (!mDB->Open(mPath, kOpenFlags)) {
      log(QStringLiteral("[OpenSearchDB] cannot open %1: code %2")
              .arg(mPath)
              .arg(mDB->LastError()));
      mDB.reset();
      return result;
    }
  }
  if (!existed)
    chmod(QFile::encodeName(mPath).constData(), 0600);
  result.Exists = QFileInfo::exists(mPath);
  for (const char *statement : kSchema)
    if (!mDB->Execute(QString::fromLatin1(statement)))
      log(QStringLiteral("[OpenSearchDB] schema statement failed on %1: code %2")
              .arg(mPath)
              .arg(mDB->LastError()));
  auto check = mDB->Prepare(kSelectIndexBuilt);
  result.IndexBuilt = StepWithRetry(check.get()) == SQLITE_ROW;
  return result;
}

TSearchDBLocation TFinderSearchDB::CurrentLocation() const {
  std::lock_guard guard(mLock);
  return {mFolder, mGeneration};
}

TSQLite3Database *TFinderSearchDB::GetSearchDBLocked() {
  if (mDB || mPath.isEmpty() || !QFileInfo::exists(mPath))
    return mDB.get();
  mDB = std::make_unique<TSQLite3Database>();
  if (!mDB->Open(mPath, kOpenFlags)) {
    log(QStringLiteral("[GetSearchDB] cannot open %1: code %2").arg(mPath).arg(mDB->LastError()));
    mDB.reset();
  }
  return mDB.get();
}

bool TFinderSearchDB::BeginBatch() {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  return db && db->BeginTransaction();
}

bool TFinderSearchDB::CommitBatch() {
  std::lock_guard guard(mLock);
  if (!mDB)
    return false;
  if (mDB->Commit())
    return true;
  log(QStringLiteral("[CommitBatch] commit failed: code %1").arg(mDB->LastError()));
  mDB->Rollback();
  return false;
}

bool TFinderSearchDB::HasRowLocked(TSQLite3Database *DB, const QString &SQL, int NoteID) {
  auto statement = DB->Prepare(SQL);
  statement->BindInt(1, NoteID);
  return StepWithRetry(statement.get()) == SQLITE_ROW;
}

bool TFinderSearchDB::RunLocked(TSQLite3Statement &Statement, const char *What) {
  const int rc = StepWithRetry(&Statement);
  if (rc == SQLITE_DONE)
    return true;
  log(QStringLiteral("[%1] failed: code %2").arg(QLatin1String(What)).arg(rc));
  return false;
}

bool TFinderSearchDB::ExecuteNoteStatementLocked(const QString &SQL, int NoteID, const char *What) {
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return false;
  auto statement = db->Prepare(SQL);
  statement->BindInt(1, NoteID);
  return RunLocked(*statement, What);
}

bool TFinderSearchDB::RegisterNoteIndex(int NoteID) {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db || HasRowLocked(db, kSelectNote, NoteID))
    return false;
  return ExecuteNoteStatementLocked(
      QStringLiteral("INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE) VALUES (?1,1,0);"),
      NoteID, "RegisterNoteIndex");
}

bool TFinderSearchDB::StoreNoteText(uint64_t Generation, int NoteID, int64_t FileSize,
                                    const QString &Text) {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db || Generation != mGeneration)
    return false;
  const QString sql =
      HasRowLocked(db, kSelectNote, NoteID)
          ? QStringLiteral("UPDATE NOTECONTENT SET CONTENT=?3,CONTENTSIZE=?2 WHERE (OBJID=?1) AND "
                           "(CONTENTTYPE=1)")
          : QStringLiteral("INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE, CONTENT) "
                           "VALUES (?1,1,?2,?3);");
  auto statement = db->Prepare(sql);
  statement->BindInt(1, NoteID);
  statement->BindInt64(2, FileSize);
  statement->BindUnicodeText(3, Text.isNull() ? QStringLiteral("") : Text);
  return RunLocked(*statement, "IndexNoteContent");
}

bool TFinderSearchDB::ClearNoteIndex(int NoteID) {
  std::lock_guard guard(mLock);
  return ExecuteNoteStatementLocked(
      QStringLiteral("UPDATE NOTECONTENT SET CONTENT='',CONTENTSIZE=-1 WHERE (OBJID=?1)"), NoteID,
      "ClearNoteIndex");
}

bool TFinderSearchDB::MarkIndexBuilt() {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return false;
  auto check = db->Prepare(kSelectIndexBuilt);
  if (StepWithRetry(check.get()) == SQLITE_ROW)
    return true;
  auto insert = db->Prepare(QStringLiteral(" INSERT INTO CFG(CType) VALUES (101)"));
  return RunLocked(*insert, "MarkIndexBuilt");
}

std::vector<int> TFinderSearchDB::PendingNotes(int Limit, const std::unordered_set<int> &Skip) {
  std::vector<int> notes;
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return notes;
  auto statement = db->Prepare(
      QStringLiteral(" SELECT OBJID FROM NOTECONTENT WHERE (CONTENTSIZE=0) AND (CONTENTTYPE=1)"));
  while (int(notes.size()) < Limit && StepWithRetry(statement.get()) == SQLITE_ROW) {
    const int id = statement->ColumnInt(0);
    if (!Skip.count(id))
      notes.push_back(id);
  }
  return notes;
}

std::optional<std::vector<int>> TFinderSearchDB::SearchNotes(const std::vector<int> &NotesID,
                                                             const QString &Keyword) {
  QString sql = QStringLiteral(" SELECT DISTINCT OBJID FROM NOTECONTENT WHERE (CONTENT like ?1)");
  if (!NotesID.empty()) {
    QStringList marks;
    for (size_t i = 0; i < NotesID.size(); ++i)
      marks << QStringLiteral("?%1").arg(i + 2);
    sql += QStringLiteral(" AND (OBJID IN (%1))").arg(marks.join(QLatin1Char(',')));
  }
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return std::nullopt;
  auto statement = db->Prepare(sql);
  statement->BindUnicodeText(1, QLatin1Char('%') + Keyword + QLatin1Char('%'));
  for (size_t i = 0; i < NotesID.size(); ++i)
    statement->BindInt(int(i) + 2, NotesID[i]);
  std::vector<int> found;
  int rc;
  while ((rc = StepWithRetry(statement.get())) == SQLITE_ROW)
    found.push_back(statement->ColumnInt(0));
  if (rc != SQLITE_DONE) {
    log(QStringLiteral("[SearchNotes] query failed: code %1").arg(rc));
    return std::nullopt;
  }
  return found;
}
