// The database access layer: one connection (TSQLite3Database) and its
// prepared statements (TSQLite3Statement) over the SQLite C interface.
//
// Every database of the system goes through these two classes.  The layer
// reports SQL failures only through its results: each call answers a Boolean
// or SQLite's result code, and the connection keeps the last code given to
// Check in LastError.  The one exception it raises, ESQLite3Error, is the use
// of a connection that is not open (and the raising form of Check).
//
// Keys.  Open with a key (Key != nullptr, KeyLen > 0) makes every page of the
// database file and of its rollback journal pass through the page codec
// (sqlite3codec.h, sqlite3codecvfs.h); without a key the files are plain.  A
// keyed connection never uses WAL: the codec does not transform WAL frames,
// and SwitchToWAL refuses it.  Rekey changes the key of an open
// connection's file by copying it into a new file and renaming that over the
// old one, then reopening; other connections to the file must be closed.  The
// copy ("<file>-rekey-XXXXXX", and its "-journal") is held while the rekey
// runs (heldtempfile.h); a killed rekey leaves it behind, and the owner of
// the database removes it with RemoveRekeyLeftovers when it next opens it.
//
// Ownership.  Prepare hands the caller a std::unique_ptr.  The connection
// keeps a non-owning list of its live statements: Close finalizes and detaches
// them (their handle becomes null and later calls answer SQLITE_MISUSE), and a
// statement destroyed earlier leaves the list.  A statement may therefore be
// destroyed before or after its connection is closed or destroyed.
//
// Transactions.  TransactionOpen mirrors the SQLite connection: it is set only
// when BEGIN succeeded, and a failed COMMIT or ROLLBACK leaves it set for as
// long as SQLite still holds the transaction, so the caller can retry or roll
// back; Commit's result says whether the data was saved.
//
// Statement cache.  PrepareCached lends a statement kept on the connection
// for its SQL text, so a query run once per row of a long task is parsed
// once.  The lease (TSQLite3CachedStatement) hands it back when it ends,
// reset and with its bindings cleared, so the next borrower starts clean
// whatever the last one left (a scan in the middle, an error, bound text).
// A statement that is lent out is never lent twice: asking again for the
// same text meanwhile prepares another.  The cache keeps at most
// StatementCacheSize idle statements (the least recently used goes first);
// Close and Rekey finalize them.  A lease may outlive its connection's
// close: its statement is then detached like any other.
//
// Bound text.  A text bound to a statement lives until that parameter is bound
// again or the statement is destroyed, so resetting a statement and stepping it
// again (the retry on SQLITE_LOCKED) reads valid memory.
//
// Busy handler.  Every connection waits for a lock held by another connection
// by retrying with a short sleep between tries.  A thread other than the
// application's UI thread (the thread of QCoreApplication::instance()) retries
// for ever; the UI thread gives up after the UI busy time-out (30,000 ms), and
// the waiting call then answers SQLITE_BUSY.
//
// Handing over.  TakeConnection moves an open connection from one object to
// another (a pool lends its idle connections this way, sqlite3pool.h): the
// SQLite handle with its busy handler, its settings and the idle statements
// of its cache go along; the statements the old object still has live are
// detached, as Close would, so nothing prepared by one borrower runs on
// behalf of the next.
//
// Threads.  A connection and its statements belong to one thread at a time.
#pragma once

#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class TSQLite3Statement;
class TSQLite3CachedStatement;

class ESQLite3Error : public std::runtime_error {
public:
  ESQLite3Error(const QString &Msg, int ErrorCode);
  // Msg with each "%s" replaced, in order, by the next of Args.
  static ESQLite3Error CreateFmt(const QString &Msg, std::initializer_list<QString> Args,
                                 int ErrorCode);

  int ErrorCode() const { return FErrorCode; }
  QString Message() const { return QString::fromUtf8(what()); }

private:
  int FErrorCode;
};

class TSQLite3Database {
public:
  static constexpr std::chrono::milliseconds DefaultUIBusyTimeout{30000};

  TSQLite3Database();
  virtual ~TSQLite3Database();
  TSQLite3Database(const TSQLite3Database &) = delete;
  TSQLite3Database &operator=(const TSQLite3Database &) = delete;

  // Closes this one, then moves Source's open connection here (see "Handing
  // over"); Source is left closed.  Nothing happens to a closed Source.
  void TakeConnection(TSQLite3Database &Source);

  // Closes first; opens FileName with the SQLite open flags AOpenFlag.  With
  // Key != nullptr and KeyLen > 0 the connection's files are encrypted with
  // that key.  FileName() takes FileName whether or not the open succeeds; a
  // failed open leaves the connection closed and its code in LastError.
  virtual bool Open(const QString &FileName, int AOpenFlag, const void *Key = nullptr,
                    int KeyLen = 0);
  // Rolls back an open transaction, finalizes every live statement (newest
  // first) and closes the connection.  Clears FileName().
  virtual void Close();

  // Stores ErrCode in LastError; true when it equals CheckCode.
  bool Check(int ErrCode, int CheckCode);
  // Stores ErrCode in LastError; true when it is one of Accepted, otherwise
  // raises ESQLite3Error("SQLite3 error: <SQLite's text>", ErrCode).
  bool Check(int ErrCode, std::initializer_list<int> Accepted);

  // Runs the whole SQL text; requires an open connection.
  bool Execute(const QString &SQL);
  // A new statement on this connection; requires an open connection.  A text
  // that does not prepare gives a statement whose calls answer error codes.
  std::unique_ptr<TSQLite3Statement> Prepare(const QString &SQL);
  // The idle cached statement for SQL, or a new one; see "Statement cache".
  // Requires an open connection.
  TSQLite3CachedStatement PrepareCached(const QString &SQL);
  static constexpr size_t StatementCacheSize = 16;

  // Each does nothing and answers true when there is nothing to do (a
  // transaction already open for BeginTransaction, none open for the others).
  bool BeginTransaction();
  bool Commit();
  bool Rollback();

  // Re-encrypts the open database with a new key (Key == nullptr or KeyLen <= 0:
  // plain).  Requires an open connection with no open transaction and no live
  // statement.  On failure the file and its key are unchanged.
  bool Rekey(const void *Key, int KeyLen);

  // Puts the open database file in WAL journal mode (kept in the file, so
  // every later connection to it uses the WAL).  False, with the code in
  // LastError, when SQLite failed (SQLITE_BUSY while another connection
  // holds the file), kept its journal (SQLITE_ERROR), or the connection is
  // keyed (SQLITE_MISUSE).
  bool SwitchToWAL();

  // How long the UI thread waits for a lock before giving up.
  void SetUIBusyTimeout(std::chrono::milliseconds Timeout) { FUIBusyTimeout = Timeout; }

  sqlite3 *Handle() const { return FHandle; }
  bool TransactionOpen() const { return FTransactionOpen; }
  QString FileName() const { return FFileName; }
  int LastError() const { return FLastError; }

private:
  friend class TSQLite3Statement;
  friend class TSQLite3CachedStatement;
  static int DatabaseBusyHandler(void *Database, int Count);

  void RequireOpen() const;
  void RegisterStatement(TSQLite3Statement *Statement);
  void UnregisterStatement(TSQLite3Statement *Statement);
  void DetachStatements();
  void ReturnToCache(std::unique_ptr<TSQLite3Statement> Statement) noexcept;
  bool EndTransaction(const QString &SQL);
  bool CopyInto(const QString &Copy, const void *Key, int KeyLen);
  bool MoveOver(const QString &Copy, const QString &Target);

  sqlite3 *FHandle = nullptr;
  std::vector<TSQLite3Statement *> FStatementList;
  // Idle statements of PrepareCached, the most recently returned last.
  std::vector<std::unique_ptr<TSQLite3Statement>> FStatementCache;
  bool FTransactionOpen = false;
  QString FFileName;
  int FLastError = SQLITE_OK;
  int FOpenFlags = 0;
  bool FKeyed = false;
  std::chrono::milliseconds FUIBusyTimeout = DefaultUIBusyTimeout;
  std::chrono::steady_clock::time_point FBusySince;
};

class TSQLite3Statement {
public:
  // Prefer TSQLite3Database::Prepare.  Requires an open connection.
  TSQLite3Statement(TSQLite3Database *OwnerDatabase, const QString &SQL);
  ~TSQLite3Statement();
  TSQLite3Statement(const TSQLite3Statement &) = delete;
  TSQLite3Statement &operator=(const TSQLite3Statement &) = delete;

  // Parameters count from 1; each answers the bind succeeded (the code is in
  // the connection's LastError).
  bool BindInt(int ParamIndex, int Value);
  bool BindInt64(int ParamIndex, int64_t Value);
  bool BindText(int ParamIndex, const QString &Value);
  bool BindUnicodeText(int ParamIndex, const QString &Value);
  bool BindUnicodeText(const QString &ParamName, const QString &Value);

  // SQLite's result code (SQLITE_ROW, SQLITE_DONE, SQLITE_LOCKED, ...).
  int Step();
  // SQLite's result code; the bound values stay bound.
  int Reset();
  // Unbinds every parameter (they read as NULL) and lets go of bound text.
  int ClearBindings();
  // True from a step that answered a row until the statement ends or is
  // reset: stepping it again goes on with the same scan.
  bool InScan() const { return FInScan; }

  // Columns count from 0.  A NULL column reads as 0 or the empty string.
  int ColumnCount();
  QString ColumnName(int ColumnIndex);
  int ColumnInt(int ColumnIndex);
  int64_t ColumnInt64(int ColumnIndex);
  int ColumnBytes(int ColumnIndex);
  QString ColumnText(int ColumnIndex);

  QString SQL() const { return FSql; }
  sqlite3_stmt *Handle() const { return FHandle; }
  TSQLite3Database *OwnerDatabase() const { return FOwnerDatabase; }

private:
  friend class TSQLite3Database;
  void Detach();
  bool CheckBind(int ErrCode);
  void KeepBoundText(int ParamIndex, QByteArray Utf8);

  QString FSql;
  sqlite3_stmt *FHandle = nullptr;
  TSQLite3Database *FOwnerDatabase = nullptr;
  // FStrList[i] holds the UTF-8 text bound to parameter i (SQLite reads it in
  // place), so it must outlive every step until parameter i is bound again.
  std::vector<QByteArray> FStrList;
  bool FInScan = false;
};

// A statement lent by TSQLite3Database::PrepareCached; it goes back to the
// connection's cache when the lease ends.
class TSQLite3CachedStatement {
public:
  TSQLite3CachedStatement(TSQLite3CachedStatement &&) noexcept = default;
  TSQLite3CachedStatement &operator=(TSQLite3CachedStatement &&) = delete;
  ~TSQLite3CachedStatement();

  TSQLite3Statement &operator*() const { return *FStatement; }
  TSQLite3Statement *operator->() const { return FStatement.get(); }

private:
  friend class TSQLite3Database;
  explicit TSQLite3CachedStatement(std::unique_ptr<TSQLite3Statement> Statement)
      : FStatement(std::move(Statement)) {}

  std::unique_ptr<TSQLite3Statement> FStatement;
};

// Steps once, and once more after a reset when the step answered
// SQLITE_LOCKED before the statement's first row: the retry every caller of
// the layer makes, as the condition of its row loop.  A lock in the middle of
// a scan is not retried (a reset would start the scan over and hand out its
// rows a second time): it ends the loop, and the caller tells that end from
// SQLITE_DONE by the code.
[[nodiscard]] int StepRetryLocked(TSQLite3Statement &AStat);

// Removes the copies and journals of killed rekeys of ADatabaseFile that no
// live rekey holds; answers how many files went.
int RemoveRekeyLeftovers(const QString &ADatabaseFile);
