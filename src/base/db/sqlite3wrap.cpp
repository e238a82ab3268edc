/*
 * Wraps one SQLite connection and the statements prepared on it. Each statement registers with its
 * connection, so closing the connection can finalize statements that borrowers still hold, and
 * idle ones wait in a small cache keyed by their SQL. Most results pass through Check, which
 * records the latest code and answers with a bool or throws. A rekey writes a copy under the new
 * key, renames it over the database and reopens it; a later sweep removes copies that a broken-off
 * rekey left behind.
 */
#include "base/db/sqlite3wrap.h"

#include "base/db/heldtempfile.h"
#include "base/db/sqlite3codec.h"
#include "base/db/sqlite3codecvfs.h"
#include "base/db/sqlite3utils.h"
#include "platform/filesync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int BusySleepMs = 2;
// CreateSiblingFile builds names with this and RemoveRekeyLeftovers searches for it, so both must
// keep using the same text.
const QString RekeyCopyInfix = QStringLiteral("-rekey-");
const QString JournalSuffix = QStringLiteral("-journal");

bool HasKey(const void *Key, int KeyLen) {
  return Key && KeyLen > 0;
}

// Without an application object no thread counts as the UI thread, and every busy wait is then
// unlimited.
bool IsUIThread() {
  const QCoreApplication *App = QCoreApplication::instance();
  return App && App->thread() == QThread::currentThread();
}

// Db may be set even when the open fails, so the caller has to close it in either case.
int OpenConnection(const QString &FileName, int Flags, const void *Key, int KeyLen, sqlite3 *&Db) {
  const QByteArray Name = ToSQLiteUtf8(FileName);
  if (!HasKey(Key, KeyLen))
    return sqlite3_open_v2(Name.constData(), &Db, Flags, nullptr);
  TCodecKey DatabaseKey = CodecPasswordKey(Key, size_t(KeyLen));
  // The scope must be alive during sqlite3_open_v2, because the main file is opened inside that
  // call, on this thread.
  TCodecOpenKeyScope Scope(DatabaseKey);
  CodecWipeKey(DatabaseKey);
  return sqlite3_open_v2(Name.constData(), &Db, Flags, nullptr);
}

// A new empty file beside Target, readable by its owner only.
// The rekey's copy beside Target, held (heldtempfile.h) until the descriptor
// in Fd is closed; empty when none could be made.
QString CreateSiblingFile(const QString &Target, int &Fd) {
  // The six X's are the part that RemoveRekeyLeftovers matches as six letters or digits.
  QByteArray Template = ToSQLiteUtf8(Target + RekeyCopyInfix + QStringLiteral("XXXXXX"));
  Fd = CreateHeldTempFile(Template, 0);
  return Fd < 0 ? QString() : FromSQLiteUtf8(Template.constData(), -1);
}

// The results are ignored: either file may be absent.
void RemoveDatabaseFile(const QString &FileName) {
  unlink(ToSQLiteUtf8(FileName).constData());
  unlink(ToSQLiteUtf8(FileName + JournalSuffix).constData());
}

// The mask drops the file type bits from st_mode: 0100640 & 07777 gives 0640.
bool CopyPermissions(const QString &From, const QString &To) {
  struct stat Info;
  return stat(ToSQLiteUtf8(From).constData(), &Info) == 0 &&
         chmod(ToSQLiteUtf8(To).constData(), Info.st_mode & 07777) == 0;
}

} // namespace

// ---- ESQLite3Error -------------------------------------------------------

ESQLite3Error::ESQLite3Error(const QString &Msg, int ErrorCode)
    : std::runtime_error(Msg.toStdString()), FErrorCode(ErrorCode) {}

// Replaces each "%s" with the next argument in one pass. Inserted text is not scanned again, so a
// "%s" inside an SQLite message stays as it is, as does one left over when the arguments run out.
ESQLite3Error ESQLite3Error::CreateFmt(const QString &Msg, std::initializer_list<QString> Args,
                                       int ErrorCode) {
  QString Text;
  auto Arg = Args.begin();
  for (qsizetype i = 0; i < Msg.size(); ++i) {
    if (Msg[i] == u'%' && i + 1 < Msg.size() && Msg[i + 1] == u's' && Arg != Args.end()) {
      Text += *Arg++;
      ++i;
    } else {
      Text += Msg[i];
    }
  }
  return ESQLite3Error(Text, ErrorCode);
}

// ---- TSQLite3Database ----------------------------------------------------

TSQLite3Database::TSQLite3Database() = default;

// Names its own Close because a derived override is out of reach here; a derived class that needs
// its override must call it from its own destructor, as the pool's TLent does.
TSQLite3Database::~TSQLite3Database() {
  TSQLite3Database::Close();
}

// Any earlier connection is closed first. On failure the object has no handle, but it keeps the
// file name and the code of the failure.
bool TSQLite3Database::Open(const QString &FileName, int AOpenFlag, const void *Key, int KeyLen) {
  Close();
  FFileName = FileName;
  if (!Check(CodecVfsInitialize(), SQLITE_OK))
    return false;
  sqlite3 *Db = nullptr;
  if (!Check(OpenConnection(FileName, AOpenFlag, Key, KeyLen, Db), SQLITE_OK)) {
    // SQLite usually hands out a handle even for a failed open, and it must be freed; a null one
    // is ignored.
    sqlite3_close_v2(Db);
    return false;
  }
  FHandle = Db;
  FOpenFlags = AOpenFlag;
  FKeyed = HasKey(Key, KeyLen);
  // Temporary tables, sort spills and the copy VACUUM makes hold the keyed
  // data in the clear; keep them off the disk.
  if (FKeyed && !Execute(QStringLiteral("PRAGMA temp_store=MEMORY;"))) {
    const int Failure = FLastError;
    Close();
    FFileName = FileName;
    FLastError = Failure;
    return false;
  }
  Check(sqlite3_busy_handler(FHandle, DatabaseBusyHandler, this), SQLITE_OK);
  return true;
}

// The order matters: the rollback needs a live handle, the cached statements unregister themselves
// as they are destroyed, and the rest are detached so that none keeps the SQLite connection alive
// after sqlite3_close_v2. Closing a closed object leaves FLastError alone, so LastError can still
// be read for the result of the close.
void TSQLite3Database::Close() {
  if (FHandle) {
    if (FTransactionOpen)
      Rollback();
    FStatementCache.clear();
    DetachStatements();
    Check(sqlite3_close_v2(FHandle), SQLITE_OK);
    FHandle = nullptr;
    FTransactionOpen = false;
    FKeyed = false;
  }
  FFileName.clear();
}

// Moves the handle, its settings and the idle cached statements here and leaves Source closed. If
// Source has no connection, this object just ends up closed.
void TSQLite3Database::TakeConnection(TSQLite3Database &Source) {
  Close();
  if (!Source.FHandle)
    return;
  // Reserved first, where a failure can raise, so the move never allocates.
  FStatementList.reserve(Source.FStatementCache.size());
  FStatementCache = std::move(Source.FStatementCache);
  Source.FStatementCache.clear();
  // Registration and owner must change for each cached statement before Source.DetachStatements
  // runs, which would otherwise finalize it. What Source still lists after this loop is held by
  // borrowers and is detached.
  for (const std::unique_ptr<TSQLite3Statement> &Idle : FStatementCache) {
    Source.UnregisterStatement(Idle.get());
    RegisterStatement(Idle.get());
    Idle->FOwnerDatabase = this;
  }
  Source.DetachStatements();
  FHandle = std::exchange(Source.FHandle, nullptr);
  FTransactionOpen = std::exchange(Source.FTransactionOpen, false);
  FFileName = std::exchange(Source.FFileName, QString());
  FOpenFlags = Source.FOpenFlags;
  FKeyed = std::exchange(Source.FKeyed, false);
  FUIBusyTimeout = Source.FUIBusyTimeout;
  // The handler's argument names the object that waits.
  Check(sqlite3_busy_handler(FHandle, DatabaseBusyHandler, this), SQLITE_OK);
}

// Records success as well as failure, so FLastError describes the latest checked call and not the
// latest error.
bool TSQLite3Database::Check(int ErrCode, int CheckCode) {
  FLastError = ErrCode;
  return ErrCode == CheckCode;
}

// Throws for a code outside Accepted. The message comes from the connection's most recent call, so
// check before making another call on it.
bool TSQLite3Database::Check(int ErrCode, std::initializer_list<int> Accepted) {
  FLastError = ErrCode;
  if (std::find(Accepted.begin(), Accepted.end(), ErrCode) != Accepted.end())
    return true;
  const char *Text = FHandle ? sqlite3_errmsg(FHandle) : sqlite3_errstr(ErrCode);
  throw ESQLite3Error::CreateFmt(QStringLiteral("SQLite3 error: %s"), {FromSQLiteUtf8(Text, -1)},
                                 ErrCode);
}

void TSQLite3Database::RequireOpen() const {
  if (!FHandle)
    throw ESQLite3Error(QStringLiteral("SQLite3 error: database is not connected."), SQLITE_MISUSE);
}

// Runs every statement in SQL up to the first that fails, and discards any rows.
bool TSQLite3Database::Execute(const QString &SQL) {
  RequireOpen();
  return Check(sqlite3_exec(FHandle, ToSQLiteUtf8(SQL).constData(), nullptr, nullptr, nullptr),
               SQLITE_OK);
}

// SQL that does not compile raises nothing: the statement comes back with a null Handle and the
// code is in LastError. Only a closed connection throws.
std::unique_ptr<TSQLite3Statement> TSQLite3Database::Prepare(const QString &SQL) {
  return std::make_unique<TSQLite3Statement>(this, SQL);
}

// A cached statement leaves the cache while it is lent, so two borrowers never share one. The
// match is on exact text: "SELECT 1" and "SELECT 1;" are two entries.
TSQLite3CachedStatement TSQLite3Database::PrepareCached(const QString &SQL) {
  RequireOpen();
  const auto Idle =
      std::find_if(FStatementCache.begin(), FStatementCache.end(),
                   [&SQL](const std::unique_ptr<TSQLite3Statement> &S) { return S->SQL() == SQL; });
  if (Idle != FStatementCache.end()) {
    std::unique_ptr<TSQLite3Statement> Statement = std::move(*Idle);
    FStatementCache.erase(Idle);
    return TSQLite3CachedStatement(std::move(Statement));
  }
  // Reserved here, where a failure can raise, so a return never allocates.
  FStatementCache.reserve(StatementCacheSize);
  return TSQLite3CachedStatement(Prepare(SQL));
}

// A statement that did not prepare is not kept, nor a second copy of one
// that is (both were lent at once).
void TSQLite3Database::ReturnToCache(std::unique_ptr<TSQLite3Statement> Statement) noexcept {
  if (!Statement->Handle())
    return;
  // An unfinished SELECT would keep its read lock while idle, and old bindings would reach the
  // next borrower.
  Statement->Reset();
  Statement->ClearBindings();
  const QString &SQL = Statement->SQL();
  if (std::any_of(FStatementCache.begin(), FStatementCache.end(),
                  [&SQL](const std::unique_ptr<TSQLite3Statement> &S) { return S->SQL() == SQL; }))
    return;
  // Returns go to the back, so the front entry is the one that has been idle longest.
  if (FStatementCache.size() >= StatementCacheSize)
    FStatementCache.erase(FStatementCache.begin());
  FStatementCache.push_back(std::move(Statement));
}

// Transactions do not nest: a second call joins the open one, and the first Commit or Rollback
// ends it for both.
bool TSQLite3Database::BeginTransaction() {
  if (FTransactionOpen)
    return true;
  FTransactionOpen = Execute(QStringLiteral("BEGIN TRANSACTION;"));
  return FTransactionOpen;
}

// With no transaction open this succeeds and leaves FLastError unchanged.
bool TSQLite3Database::Commit() {
  return !FTransactionOpen || EndTransaction(QStringLiteral("COMMIT;"));
}

bool TSQLite3Database::Rollback() {
  return !FTransactionOpen || EndTransaction(QStringLiteral("ROLLBACK;"));
}

// A COMMIT that fails (busy, disk full) may leave SQLite's transaction open;
// the flag follows SQLite so the caller can still commit or roll back.
bool TSQLite3Database::EndTransaction(const QString &SQL) {
  const bool Ended = Execute(SQL);
  FTransactionOpen = sqlite3_get_autocommit(FHandle) == 0;
  return Ended;
}

// Needs a connection with no open transaction and no statement alive outside the cache, else it
// fails with SQLITE_MISUSE. Until the rename succeeds, a failure leaves the database file and this
// connection as they were. An empty key makes a keyed database plain; plain to plain does nothing.
bool TSQLite3Database::Rekey(const void *Key, int KeyLen) {
  RequireOpen();
  FStatementCache.clear();
  if (FTransactionOpen || !FStatementList.empty())
    return Check(SQLITE_MISUSE, SQLITE_OK);
  if (!FKeyed && !HasKey(Key, KeyLen))
    return Check(SQLITE_OK, SQLITE_OK);
  // Saved because Open begins by closing this connection, which clears FFileName.
  const QString Target = FFileName;
  const int Flags = FOpenFlags;
  int CopyFd = -1;
  const QString Copy = CreateSiblingFile(Target, CopyFd);
  if (Copy.isEmpty())
    return Check(SQLITE_CANTOPEN, SQLITE_OK);
  const bool Moved = CopyInto(Copy, Key, KeyLen) && MoveOver(Copy, Target);
  if (!Moved)
    RemoveDatabaseFile(Copy);
  // Closed before the reopen: closing a descriptor of the file drops every
  // POSIX lock this process holds on it, the new connection's among them.
  close(CopyFd);
  if (!Moved)
    return false;
  // From here the new key is in force.  A folder that does not sync may lose
  // the rename on power loss: the old file with the old key comes back whole.
  const bool Synced = qvplatform::syncFolderOf(Target);
  // Until this reopen the connection still refers to the replaced file, not to the one now under
  // the name.
  if (!Open(Target, Flags, Key, KeyLen))
    return false;
  // False with SQLITE_IOERR_FSYNC still leaves the connection open under the new key.
  return Check(Synced ? SQLITE_OK : SQLITE_IOERR_FSYNC, SQLITE_OK);
}

bool TSQLite3Database::SwitchToWAL() {
  RequireOpen();
  if (FKeyed)
    return Check(SQLITE_MISUSE, SQLITE_OK);
  auto Mode = Prepare(QStringLiteral("PRAGMA journal_mode=WAL;"));
  if (!Mode->Handle())
    return false;
  // Step does not record its code, so a failure is passed to Check here.
  const int Rc = Mode->Step();
  if (Rc != SQLITE_ROW)
    return Check(Rc, SQLITE_OK);
  // SQLite answers the mode in force, which is the old one when it could not
  // switch without an error (no shared memory for the file, an in-memory
  // database).
  const bool Switched =
      Mode->ColumnText(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0;
  return Check(Switched ? SQLITE_OK : SQLITE_ERROR, SQLITE_OK);
}

// Copies this database page by page into the empty file Copy, encrypted with
// Key (plain without one).
bool TSQLite3Database::CopyInto(const QString &Copy, const void *Key, int KeyLen) {
  TSQLite3Database Target;
  // No create flag is needed, as CreateSiblingFile has already made the file.
  if (!Target.Open(Copy, SQLITE_OPEN_READWRITE, Key, KeyLen))
    return Check(Target.LastError(), SQLITE_OK);
  // The destination comes first, and SQLite records a failed start on the destination's handle.
  sqlite3_backup *Backup = sqlite3_backup_init(Target.Handle(), "main", FHandle, "main");
  if (!Backup)
    return Check(sqlite3_errcode(Target.Handle()), SQLITE_OK);
  // -1 copies all pages in one step, so success is SQLITE_DONE here and SQLITE_OK from the finish,
  // which must run even after a failed step because it frees Backup.
  const int StepRc = sqlite3_backup_step(Backup, -1);
  const int FinishRc = sqlite3_backup_finish(Backup);
  if (!Check(StepRc, SQLITE_DONE) || !Check(FinishRc, SQLITE_OK))
    return false;
  // Closed explicitly so that a failure to close stops the rename.
  Target.Close();
  return Check(Target.LastError(), SQLITE_OK);
}

// Permissions are set before the rename, so the database never appears under its name with the
// copy's owner-only mode. The rename swaps the file in one step: an opener gets the old file or
// the new one, whole.
bool TSQLite3Database::MoveOver(const QString &Copy, const QString &Target) {
  const bool Moved =
      CopyPermissions(Target, Copy) &&
      std::rename(ToSQLiteUtf8(Copy).constData(), ToSQLiteUtf8(Target).constData()) == 0;
  return Check(Moved ? SQLITE_OK : SQLITE_IOERR, SQLITE_OK);
}

// SQLite calls this while a lock is taken; 1 means try again and 0 gives up with SQLITE_BUSY.
// Count is 0 on the first call of a wait, which starts the clock. On the UI thread with a timeout
// of 100 ms, say, it retries about every 2 ms and gives up at the first call past 100 ms. Other
// threads wait without limit.
int TSQLite3Database::DatabaseBusyHandler(void *Database, int Count) {
  auto *Self = static_cast<TSQLite3Database *>(Database);
  if (IsUIThread()) {
    const auto Now = std::chrono::steady_clock::now();
    if (Count == 0)
      Self->FBusySince = Now;
    else if (Now - Self->FBusySince > Self->FUIBusyTimeout)
      return 0;
  }
  sqlite3_sleep(BusySleepMs);
  return 1;
}

void TSQLite3Database::RegisterStatement(TSQLite3Statement *Statement) {
  FStatementList.push_back(Statement);
}

void TSQLite3Database::UnregisterStatement(TSQLite3Statement *Statement) {
  FStatementList.erase(std::remove(FStatementList.begin(), FStatementList.end(), Statement),
                       FStatementList.end());
}

// Each entry is popped before Detach, which clears the statement's owner, so the statement's
// destructor will not try to unregister later.
void TSQLite3Database::DetachStatements() {
  while (!FStatementList.empty()) {
    TSQLite3Statement *Newest = FStatementList.back();
    FStatementList.pop_back();
    Newest->Detach();
  }
}

// ---- TSQLite3Statement ---------------------------------------------------

TSQLite3Statement::TSQLite3Statement(TSQLite3Database *OwnerDatabase, const QString &SQL)
    : FSql(SQL) {
  OwnerDatabase->RequireOpen();
  OwnerDatabase->RegisterStatement(this);
  FOwnerDatabase = OwnerDatabase;
  // Only the first statement in SQL is compiled and any text after it is ignored. Blank or
  // comment-only SQL gives SQLITE_OK with a null handle.
  const int Rc = sqlite3_prepare_v2(OwnerDatabase->Handle(), ToSQLiteUtf8(SQL).constData(), -1,
                                    &FHandle, nullptr);
  if (!OwnerDatabase->Check(Rc, SQLITE_OK) || !FHandle)
    return;
  try {
    // Parameters count from 1, so two of them need three slots and slot 0 stays unused.
    FStrList.resize(size_t(sqlite3_bind_parameter_count(FHandle)) + 1);
  } catch (...) {
    // A constructor that throws runs no destructor, so the handle and the registration are undone
    // by hand. Detach clears FOwnerDatabase, hence the argument is used next.
    Detach();
    OwnerDatabase->UnregisterStatement(this);
    throw;
  }
}

TSQLite3Statement::~TSQLite3Statement() {
  if (FOwnerDatabase)
    FOwnerDatabase->UnregisterStatement(this);
  Detach();
}

// Afterwards binds and steps answer SQLITE_MISUSE and column reads give 0 or an empty string.
// Calling it again is harmless.
void TSQLite3Statement::Detach() {
  sqlite3_finalize(FHandle);
  FHandle = nullptr;
  FOwnerDatabase = nullptr;
  FStrList.clear();
}

// A detached statement has no connection to record the code on, so only the bool tells of the
// failure.
bool TSQLite3Statement::CheckBind(int ErrCode) {
  return FOwnerDatabase ? FOwnerDatabase->Check(ErrCode, SQLITE_OK) : ErrCode == SQLITE_OK;
}

bool TSQLite3Statement::BindInt(int ParamIndex, int Value) {
  return CheckBind(FHandle ? sqlite3_bind_int(FHandle, ParamIndex, Value) : SQLITE_MISUSE);
}

bool TSQLite3Statement::BindInt64(int ParamIndex, int64_t Value) {
  return CheckBind(FHandle ? sqlite3_bind_int64(FHandle, ParamIndex, Value) : SQLITE_MISUSE);
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bytes must live until the
// parameter is bound again or cleared. An empty or null QString binds as empty text, not as NULL.
bool TSQLite3Statement::BindText(int ParamIndex, const QString &Value) {
  if (!FHandle)
    return CheckBind(SQLITE_MISUSE);
  QByteArray Utf8 = ToSQLiteUtf8(Value);
  const int Rc = sqlite3_bind_text64(FHandle, ParamIndex, Utf8.constData(),
                                     sqlite3_uint64(Utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
  // A successful bind proves the index is in range and that SQLite has let go of the old text.
  // Moving the array keeps its buffer where SQLite points.
  if (Rc == SQLITE_OK)
    FStrList[size_t(ParamIndex)] = std::move(Utf8);
  return CheckBind(Rc);
}

bool TSQLite3Statement::BindUnicodeText(int ParamIndex, const QString &Value) {
  return BindText(ParamIndex, Value);
}

bool TSQLite3Statement::BindUnicodeText(const QString &ParamName, const QString &Value) {
  if (!FHandle)
    return CheckBind(SQLITE_MISUSE);
  // ParamName includes its prefix, as in ":id". An unknown name gives index 0, which the bind
  // refuses with SQLITE_RANGE.
  return BindText(sqlite3_bind_parameter_index(FHandle, ToSQLiteUtf8(ParamName).constData()),
                  Value);
}

// Returns the code without recording it in the connection's LastError.
int TSQLite3Statement::Step() {
  const int Rc = FHandle ? sqlite3_step(FHandle) : SQLITE_MISUSE;
  FInScan = Rc == SQLITE_ROW;
  return Rc;
}

// SQLite repeats the error of the last step here, so a failure code does not mean the reset itself
// failed.
int TSQLite3Statement::Reset() {
  FInScan = false;
  return FHandle ? sqlite3_reset(FHandle) : SQLITE_MISUSE;
}

int TSQLite3Statement::ClearBindings() {
  if (!FHandle)
    return SQLITE_MISUSE;
  // Cleared in SQLite first, because its bindings point into FStrList.
  const int Rc = sqlite3_clear_bindings(FHandle);
  for (QByteArray &Text : FStrList)
    Text.clear();
  return Rc;
}

int TSQLite3Statement::ColumnCount() {
  return FHandle ? sqlite3_column_count(FHandle) : 0;
}

QString TSQLite3Statement::ColumnName(int ColumnIndex) {
  return FHandle ? FromSQLiteUtf8(sqlite3_column_name(FHandle, ColumnIndex), -1) : QString();
}

int TSQLite3Statement::ColumnInt(int ColumnIndex) {
  return FHandle ? sqlite3_column_int(FHandle, ColumnIndex) : 0;
}

int64_t TSQLite3Statement::ColumnInt64(int ColumnIndex) {
  return FHandle ? sqlite3_column_int64(FHandle, ColumnIndex) : 0;
}

// For text this counts UTF-8 bytes, not characters: "é" counts as 2.
int TSQLite3Statement::ColumnBytes(int ColumnIndex) {
  return FHandle ? sqlite3_column_bytes(FHandle, ColumnIndex) : 0;
}

QString TSQLite3Statement::ColumnText(int ColumnIndex) {
  if (!FHandle)
    return QString();
  // The text first: asking for it may convert the value, which changes its size.
  const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(FHandle, ColumnIndex));
  // Passing the length keeps any zero characters inside the text; a NULL column gives an empty
  // string.
  return FromSQLiteUtf8(Text, sqlite3_column_bytes(FHandle, ColumnIndex));
}

// ---- TSQLite3CachedStatement ---------------------------------------------

TSQLite3CachedStatement::~TSQLite3CachedStatement() {
  // A connection closed meanwhile detached the statement: it just goes.
  if (FStatement && FStatement->OwnerDatabase())
    FStatement->OwnerDatabase()->ReturnToCache(std::move(FStatement));
}

// Retries once, since the busy handler is not called for SQLITE_LOCKED. A statement that has
// already returned rows is not retried: the reset would start it over and deliver them again.
// Bindings survive the reset.
int StepRetryLocked(TSQLite3Statement &AStat) {
  // Read before the step, which overwrites the flag.
  const bool MidScan = AStat.InScan();
  int rc = AStat.Step();
  if (rc == SQLITE_LOCKED && !MidScan) {
    AStat.Reset();
    rc = AStat.Step();
  }
  return rc;
}

// Returns how many removals succeeded. For "a.db" it considers names like "a.db-rekey-x7Kp2Q" and
// the same with "-journal" added; anything else stays.
int RemoveRekeyLeftovers(const QString &ADatabaseFile) {
  const QFileInfo Database(ADatabaseFile);
  const QString Start = Database.fileName() + RekeyCopyInfix;
  // Escaped because a dot in the file name would otherwise match any character.
  const QString Prefix = QRegularExpression::escape(Start) + QStringLiteral("[A-Za-z0-9]{6}");
  const QRegularExpression CopyName(QStringLiteral("^") + Prefix + QStringLiteral("$"));
  const QRegularExpression JournalName(QStringLiteral("^") + Prefix +
                                       QRegularExpression::escape(JournalSuffix) +
                                       QStringLiteral("$"));
  const QDir Folder = Database.dir();
  int Removed = 0;
  // The listing is taken once, so a journal is still visited after its copy has gone; a removal
  // that finds nothing adds 0.
  for (const QString &Name : Folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    // Most names are not a copy's: an expression is compiled at its first
    // match, which cost an account's opening more than the whole look.
    if (!Name.startsWith(Start))
      continue;
    const QString Path = Folder.filePath(Name);
    if (CopyName.match(Name).hasMatch()) {
      Removed += RemoveUnheldFile(Path, Path + JournalSuffix) ? 1 : 0;
    } else if (JournalName.match(Name).hasMatch() &&
               !QFileInfo::exists(Path.chopped(JournalSuffix.size()))) {
      // A journal whose copy is gone belongs to no live rekey.
      Removed += QFile::remove(Path) ? 1 : 0;
    }
  }
  return Removed;
}
