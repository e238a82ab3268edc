// The account store; design in quivet_userstore.h.
#include "base/store/quivet_userstore.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_storedb.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Holds the accounts of this process and the login history read from the system database, and
// opens that database for both. A lookup by user id tries the accounts already made and then a
// Users row, which the factory's account is filled from. A new account has the stored history
// loaded first, so that its local id can be chosen above the stored ones, and then gets an entry
// in that history. Each connection opened here makes the tables, adds a missing column and
// replaces an unreadable file. Accounts are owned by the list, yet take themselves out of it when
// destroyed.
const QString LogSource = QStringLiteral("quivet.userstore");
const QString JournalSuffix = QStringLiteral("-journal");

// IF NOT EXISTS leaves an older Users table as it is, so a table without LoginName still needs
// AddLoginNameColumnWhenMissing.
const char *const CreateUsersSQL =
    "CREATE TABLE IF NOT EXISTS Users (id INTEGER PRIMARY KEY,UserID TEXT NOT NULL,NickName "
    "TEXT,LoginName TEXT,UniqueName TEXT,IsVip INTEGER,TotalQuota INTEGER,UsedQuota "
    "INTEGER,MaxFileSize INTEGER,AuthToken TEXT,UserSID TEXT)";
const char *const SeedVersionSQL =
    "INSERT OR IGNORE INTO Settings(Key, Value) VALUES('DB.Version', '5.0');";
// The columns are named one by one because their order in the table varies: LoginName is the
// fourth column of a new table, but the last one where it was added later.
const char *const SelectUserByIDSQL =
    " select id,UserID,NickName,UniqueName,IsVip,TotalQuota,UsedQuota,MaxFileSize,AuthToken,"
    "UserSID,LoginName from Users where (UserID=:UserID)";
const char *const SelectHistorySQL =
    " SELECT id,UserID,NickName,UniqueName,IsVip,TotalQuota,UsedQuota,MaxFileSize,AuthToken,"
    "UserSID,LoginName FROM Users";

// Columns of both selects above.
enum UserColumn {
  // The values are positions in the select lists, counted from 0, so a column moved in one select
  // must move in the other and here. LoginName ends both lists, which makes colLoginName 10.
  colId,
  colUserID,
  colNickName,
  colUniqueName,
  colIsVip,
  colTotalQuota,
  colUsedQuota,
  colMaxFileSize,
  colAuthToken,
  colUserSID,
  colLoginName
};

// Text that is not a whole decimal number, or is too large for 64 bits, gives 0, which
// QuivetUserByUserID and NewQuivetUser refuse as a user id. "42" gives 42, "42a" gives 0.
int64_t UserIDFromText(const QString &AText) {
  bool ok = false;
  const int64_t id = AText.toLongLong(&ok);
  return ok ? id : 0;
}

// A file that no key opens or whose pages do not hold together; only such a
// file is set aside and replaced.  A lock held by another connection
// (SQLITE_BUSY, SQLITE_LOCKED) or an I/O failure says nothing about the file.
bool IsUnreadableFailure(int ACode) {
  // Extended SQLite codes carry their detail above the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xFF
  // is 11, which is SQLITE_CORRUPT.
  const int primary = ACode & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString SetAsideName(const QString &AFile) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
  QString name = AFile + QStringLiteral(".bad-") + stamp;
  // A name already taken within the same millisecond gets -1, then -2 and so on. A name whose
  // journal exists counts as taken too, because SetAside moves the journal to the new name plus
  // the suffix.
  for (int n = 1; QFileInfo::exists(name) || QFileInfo::exists(name + JournalSuffix); ++n)
    name = AFile + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
  return name;
}

bool MakePrivateFolderFor(const QString &AFile) {
  return qvplatform::KnownFolders::makeFolders(QFileInfo(AFile).absolutePath());
}

void ReadUserRowInto(TSQLite3Statement &AStatement, TQVBaseQuivetUser &AUser) {
  const int32_t id = AStatement.ColumnInt(colId);
  AUser.User().BaseObj.ObjType = objUser;
  AUser.SetLocalID(id);
  AUser.User().BaseObj.ObjStoreID = id;
  AUser.SetQuivetUserIDStr(AStatement.ColumnText(colUserID));
  // The number is parsed from the text set in the line above, so the two calls must keep this
  // order.
  AUser.SetQuivetUserID(UserIDFromText(AUser.QuivetUserIDStr()));
  AUser.SetQuivetNickName(AStatement.ColumnText(colNickName));
  AUser.SetQuivetUniqueName(AStatement.ColumnText(colUniqueName));
  // Only a stored 1 means VIP; any other number reads as false.
  AUser.SetIsVip(AStatement.ColumnInt(colIsVip) == 1);
  AUser.SetTotalQuota(AStatement.ColumnInt64(colTotalQuota));
  AUser.SetUsedQuota(AStatement.ColumnInt64(colUsedQuota));
  AUser.SetMaxFileSize(AStatement.ColumnInt64(colMaxFileSize));
  AUser.SetAuthToken(AStatement.ColumnText(colAuthToken));
  AUser.SetUserSID(AStatement.ColumnText(colUserSID));
  AUser.SetLoginAccount(AStatement.ColumnText(colLoginName));
}

std::unique_ptr<TRT_LoginUserInfo> ReadHistoryRow(TSQLite3Statement &AStatement, TDBIni &AIni) {
  auto info = std::make_unique<TRT_LoginUserInfo>();
  info->LocalID = AStatement.ColumnInt(colId);
  info->UserIDStr = AStatement.ColumnText(colUserID);
  info->UserID = UserIDFromText(info->UserIDStr);
  info->NickName = AStatement.ColumnText(colNickName);
  info->UniqueName = AStatement.ColumnText(colUniqueName);
  info->IsVip = AStatement.ColumnInt(colIsVip) == 1;
  info->TotalQuota = AStatement.ColumnInt64(colTotalQuota);
  info->UsedQuota = AStatement.ColumnInt64(colUsedQuota);
  info->MaxFileSize = AStatement.ColumnInt64(colMaxFileSize);
  info->AuthToken = AStatement.ColumnText(colAuthToken);
  info->LoginAccount = AStatement.ColumnText(colLoginName);
  // The sign-in kind is not in the Users row. It comes from the settings on the same connection:
  // for user id 42, the entry logintype of section user42.
  info->LoginType = LoginTypeFromName(
      AIni.ReadString(QStringLiteral("user") + info->UserIDStr, QStringLiteral("logintype"), {}));
  return info;
}

} // namespace

TQVUserStore::TQVUserStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore,
                           TQuivetUserFactory AMakeUser)
    : TQVBaseUserStore(App, ALocalObjectsStore), fMakeUser(std::move(AMakeUser)) {}

TQVUserStore::~TQVUserStore() {
  // An account's destruction takes it out of fUsers, so the list is emptied
  // before the accounts go.
  std::vector<TUserEntry> users;
  // With fUsers empty, a RemoveQuivetUser call from a dying account finds nothing and returns,
  // instead of erasing from a vector that is being torn down.
  users.swap(fUsers);
}

// The key must stay the same for an existing file: with another one the file reads as unreadable,
// and OpenUserDB sets it aside and starts an empty database.
QByteArray TQVUserStore::SystemDBKey() {
  const std::optional<QString> stored = qvplatform::Registry().read(
      QString::fromLatin1(SystemDBKeyRegistryKey), QString::fromLatin1(SystemDBKeyValueName));
  // An empty registry value counts as a missing one.
  if (stored && !stored->isEmpty())
    return stored->toUtf8();
  return QByteArray(DefaultSystemDBKey);
}

// --- the account objects ----------------------------------------------------

TQVBaseUser *TQVUserStore::GetUser(int32_t Index) {
  return GetQuivetUser(Index);
}

int32_t TQVUserStore::GetUserCount() {
  return GetQuivetUserCount();
}

// An index is good only until an account is removed, as the accounts behind it then move down by
// one. An index outside the list gives null.
TQVBaseQuivetUser *TQVUserStore::GetQuivetUser(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(fUsers.size()))
    return nullptr;
  return fUsers[static_cast<size_t>(Index)].second.get();
}

int32_t TQVUserStore::GetQuivetUserCount() {
  return static_cast<int32_t>(fUsers.size());
}

TQVBaseQuivetUser *TQVUserStore::AddUser(std::unique_ptr<TQVBaseQuivetUser> AUser) {
  // Taken before the move, which leaves AUser empty.
  TQVBaseQuivetUser *user = AUser.get();
  fUsers.emplace_back(user->QuivetUserIDStr(), std::move(AUser));
  return user;
}

// The entry must let go of the account before it is erased; otherwise the erase would delete an
// object whose destructor is already running. An account that is not in the list is ignored.
void TQVUserStore::RemoveQuivetUser(TQVBaseQuivetUser *AUser) {
  const auto found = std::find_if(fUsers.begin(), fUsers.end(),
                                  [AUser](const TUserEntry &e) { return e.second.get() == AUser; });
  if (found == fUsers.end())
    return;
  (void)found->second.release(); // the caller is the account being destroyed
  fUsers.erase(found);
}

// Searches from the newest entry back, so of two accounts with the same user id the one added last
// is found.
TQVBaseQuivetUser *TQVUserStore::FindUserByUserID(int64_t AUserID) const {
  for (auto it = fUsers.rbegin(); it != fUsers.rend(); ++it)
    if (it->second->QuivetUserID() == AUserID)
      return it->second.get();
  return nullptr;
}

// A row loaded once stays in fUsers, so the next call for that id returns the same object without
// touching the database. No row, no connection and an SQLite error all give null.
TQVBaseQuivetUser *TQVUserStore::QuivetUserByUserID(TSQLite3Database *AUserDB, int64_t AUserID) {
  if (AUserID == 0)
    return nullptr;
  if (TQVBaseQuivetUser *known = FindUserByUserID(AUserID))
    return known;
  // Declared outside the try so that a connection opened here lives until the row has been read;
  // it closes on return.
  std::unique_ptr<TSQLite3Database> own;
  TSQLite3Database *db = GivenOrOpenedUserDB(AUserDB, own);
  if (!db)
    return nullptr;
  try {
    return LoadUserRow(*db, AUserID);
  } catch (const ESQLite3Error &) {
    return nullptr;
  }
}

TSQLite3Database *TQVUserStore::GivenOrOpenedUserDB(TSQLite3Database *AUserDB,
                                                    std::unique_ptr<TSQLite3Database> &AOwned) {
  if (AUserDB)
    return AUserDB;
  // UserDBFile may still be empty here; OpenUserDB then takes the default file and remembers it
  // for later calls.
  AOwned = OpenUserDB(UserDBFile());
  return AOwned.get();
}

TQVBaseQuivetUser *TQVUserStore::LoadUserRow(TSQLite3Database &ADB, int64_t AUserID) {
  const std::unique_ptr<TSQLite3Statement> statement =
      ADB.Prepare(QString::fromLatin1(SelectUserByIDSQL));
  // UserID is a TEXT column, so the number is bound in its plain decimal form: 42 looks for the
  // text 42.
  statement->BindText(1, QString::number(AUserID));
  if (StepRetryLocked(*statement) != SQLITE_ROW)
    return nullptr;
  std::unique_ptr<TQVBaseQuivetUser> user = fMakeUser ? fMakeUser(this) : nullptr;
  if (!user)
    return nullptr;
  // Filled before AddUser, which takes the key of the list entry from the account's user id text.
  ReadUserRowInto(*statement, *user);
  return AddUser(std::move(user));
}

TQVBaseQuivetUser *TQVUserStore::NewQuivetUser(PRT_LoginUserInfo AUserinfo) {
  if (!AUserinfo || AUserinfo->UserID == 0)
    return nullptr;
  std::unique_ptr<TQVBaseQuivetUser> made = fMakeUser ? fMakeUser(this) : nullptr;
  if (!made)
    return nullptr;
  // The stored ids have to raise LocalMaxID before a new one is drawn, or the new account could
  // get the local id of a stored one.
  EnsureLoginHistoryLoaded(nullptr);
  const int32_t localID = NextAccountLocalID();
  made->SetLocalID(localID);
  made->UpdateLoginInfo(AUserinfo);
  TQVBaseQuivetUser *user = AddUser(std::move(made));
  LoadLoginHistoryUsersInfo(nullptr);
  AppendToLoginHistory(*AUserinfo, localID);
  return user;
}

// Invariant 1: the counter starts at 0 at the lowest, so the first id is 1.
int32_t TQVUserStore::NextAccountLocalID() {
  RaiseLocalMaxID(0);
  const int32_t id = NextLocalID();
  // Raises fHighestIssuedID but never lowers it. A failed exchange loads the current value into
  // issued and the test runs again: with id 5 and issued 3 it stores 5, but if another thread has
  // stored 7 meanwhile, 5 > 7 ends the loop and 7 stays.
  int32_t issued = fHighestIssuedID.load();
  while (id > issued && !fHighestIssuedID.compare_exchange_weak(issued, id)) {
  }
  return id;
}

// --- the login history ------------------------------------------------------

PRT_LoginUserInfo TQVUserStore::GetLoginHistoryUserInfo(int32_t Index) {
  // The entry returned still belongs to the store and dies with the next reload, which clears the
  // list.
  EnsureLoginHistoryLoaded(nullptr);
  if (Index < 0 || Index >= static_cast<int32_t>(fLoginUserInfos.size()))
    return nullptr;
  return fLoginUserInfos[static_cast<size_t>(Index)].second.get();
}

int32_t TQVUserStore::GetLoginHistoryUserCount(TSQLite3Database *ADatabase) {
  EnsureLoginHistoryLoaded(ADatabase);
  return static_cast<int32_t>(fLoginUserInfos.size());
}

void TQVUserStore::EnsureLoginHistoryLoaded(TSQLite3Database *AUserDB) {
  if (!fLoginHistoryLoaded)
    LoadLoginHistoryUsersInfo(AUserDB);
}

void TQVUserStore::LoadLoginHistoryUsersInfo(TSQLite3Database *AUserDB) {
  fLoginUserInfos.clear();
  // Set before the database is opened, so a failed load also counts as done:
  // EnsureLoginHistoryLoaded does not repeat it, while a direct call does.
  fLoginHistoryLoaded = true;
  std::unique_ptr<TSQLite3Database> own;
  TSQLite3Database *db = GivenOrOpenedUserDB(AUserDB, own);
  if (!db)
    return;
  try {
    ReadLoginHistory(*db);
  } catch (const ESQLite3Error &) {
    // A history that cannot be read stays as far as it got.
  }
}

// Invariant 2: LocalMaxID restarts from the highest id handed out in this
// process, not from 0, before the stored ids raise it.
void TQVUserStore::ReadLoginHistory(TSQLite3Database &ADB) {
  const std::unique_ptr<TSQLite3Statement> statement =
      ADB.Prepare(QString::fromLatin1(SelectHistorySQL));
  TDBIni ini(&ADB);
  // With 4 handed out and rows 1 and 2 stored, the count restarts at 4 and the rows leave it
  // there. Restarting at 0 would end at 2, and ids already given to unsaved accounts would be
  // issued again.
  SetLocalMaxID(std::max(0, fHighestIssuedID.load()));
  while (StepRetryLocked(*statement) == SQLITE_ROW) {
    std::unique_ptr<TRT_LoginUserInfo> info = ReadHistoryRow(*statement, ini);
    RaiseLocalMaxID(info->LocalID);
    QString key = QString::number(info->LocalID);
    fLoginUserInfos.emplace_back(std::move(key), std::move(info));
  }
}

// The entry of a new account carries its local id, so the history never
// holds an entry with id 0; an account already stored is not added twice.
void TQVUserStore::AppendToLoginHistory(const TRT_LoginUserInfo &AUserinfo, int32_t ALocalID) {
  const bool stored =
      std::any_of(fLoginUserInfos.begin(), fLoginUserInfos.end(),
                  [&](const THistoryEntry &e) { return e.second->UserID == AUserinfo.UserID; });
  if (stored)
    return;
  auto copy = std::make_unique<TRT_LoginUserInfo>(AUserinfo);
  // The id goes into the copy, so the caller's record is left unchanged.
  copy->LocalID = ALocalID;
  fLoginUserInfos.emplace_back(QString::number(ALocalID), std::move(copy));
}

// --- the system database ----------------------------------------------------

std::unique_ptr<TSQLite3Database> TQVUserStore::OpenUserDB(const QString &ADBFile) {
  const QString file = ADBFile.isEmpty() ? DefaultSystemDBFile() : ADBFile;
  // Remembered before the attempt, so later opens through GivenOrOpenedUserDB go to the same file
  // even if this one fails.
  SetUserDBFile(file);
  if (file.isEmpty()) {
    LogFailure(QStringLiteral("OpenUserDB: no system database file is known"));
    return nullptr;
  }
  int error = SQLITE_OK;
  std::unique_ptr<TSQLite3Database> db = OpenSystemDBFile(file, error);
  if (!db) {
    LogFailure(QStringLiteral("OpenUserDB: %1 did not open (SQLite code %2)").arg(file).arg(error));
    // The order of the tests matters, since SetAside moves the file. SQLITE_BUSY (5) stops at the
    // first test with the file in place; SQLITE_NOTADB (26) goes on to the move, and if that fails
    // no new database is tried.
    if (!IsUnreadableFailure(error) || !SetAside(file))
      return nullptr;
    // The old name is free now, so this call takes the path of a missing file and creates one.
    db = OpenSystemDBFile(file, error);
    if (!db) {
      LogFailure(
          QStringLiteral("OpenUserDB: new %1 did not open (SQLite code %2)").arg(file).arg(error));
      if (IsUnreadableFailure(error))
        SetAside(file);
      return nullptr;
    }
  }
  AddLoginNameColumnWhenMissing(*db);
  return db;
}

QString TQVUserStore::DefaultSystemDBFile() const {
  if (!App() || !App()->Path())
    return {};
  return App()->Path()->AppV90SystemDBFilename();
}

std::unique_ptr<TSQLite3Database> TQVUserStore::OpenSystemDBFile(const QString &AFile,
                                                                 int &AError) {
  // Asked once, before the open, because the answer decides three things: whether the folder is
  // made, whether SQLite may create the file, and whether its permissions are set afterwards.
  const bool exists = QFileInfo::exists(AFile);
  if (!exists && !MakePrivateFolderFor(AFile)) {
    // IsUnreadableFailure does not accept this code, so a folder that cannot be made never leads
    // to a file being set aside.
    AError = SQLITE_CANTOPEN;
    return nullptr;
  }
  // Without SQLITE_OPEN_CREATE, a file that vanishes between the check and the open gives an error
  // instead of an empty database in its place.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  const QByteArray key = SystemDBKey();
  auto db = std::make_unique<TSQLite3Database>();
  db->SetUIBusyTimeout(fUIBusyTimeout);
  try {
    // SQLite reads pages only when a statement needs them, so a wrong key or a damaged page may
    // first show while the tables are made. That failure is therefore reported like a failed open.
    if (!db->Open(AFile, flags, key.constData(), static_cast<int>(key.size())) ||
        !InitializeSystemDB(*db)) {
      // Read while the connection still exists; the return destroys it.
      AError = db->LastError();
      return nullptr;
    }
  } catch (const ESQLite3Error &e) {
    AError = e.ErrorCode();
    return nullptr;
  }
  // Only a file made by this call gets these permissions; an existing one keeps its own.
  if (!exists)
    QFile::setPermissions(AFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return db;
}

bool TQVUserStore::InitializeSystemDB(TSQLite3Database &ADB) {
  // The version row needs the Settings table, so the seed comes last, and && stops at the first
  // step that fails.
  return ADB.Execute(QString::fromLatin1(CreateUsersSQL)) && TDBIni::CreateDefaultTable(ADB) &&
         ADB.Execute(QString::fromLatin1(SeedVersionSQL));
}

void TQVUserStore::AddLoginNameColumnWhenMissing(TSQLite3Database &ADB) {
  bool hasLoginName = false;
  {
    // The condition 1=2 yields no rows, but the statement still knows the column names. The inner
    // block ends the probe before the table is altered.
    const std::unique_ptr<TSQLite3Statement> probe =
        ADB.Prepare(QStringLiteral("select * from Users where 1=2"));
    probe->Step();
    for (int i = 0; i < probe->ColumnCount(); ++i)
      hasLoginName = hasLoginName || probe->ColumnName(i).toLower() == QLatin1String("loginname");
  }
  if (!hasLoginName)
    ADB.Execute(QStringLiteral("Alter Table Users Add Column LoginName TEXT;"));
}

// Moves the file and its journal to a new name; the data stays for rescue.
bool TQVUserStore::SetAside(const QString &AFile) {
  const QString target = SetAsideName(AFile);
  // The database is moved first: if that fails, the journal has not been touched and the two are
  // still together.
  if (!QFile::rename(AFile, target)) {
    LogFailure(QStringLiteral("OpenUserDB: %1 could not be set aside").arg(AFile));
    return false;
  }
  // SQLite finds a journal by the database name plus this suffix, so one left behind would be
  // taken for the journal of the new database.
  if (QFileInfo::exists(AFile + JournalSuffix))
    QFile::rename(AFile + JournalSuffix, target + JournalSuffix);
  LogFailure(QStringLiteral("OpenUserDB: unreadable %1 set aside as %2").arg(AFile, target));
  return true;
}

void TQVUserStore::LogFailure(const QString &AMsg) {
  if (App())
    App()->QVLog(LogSource, AMsg, true, 0);
}
