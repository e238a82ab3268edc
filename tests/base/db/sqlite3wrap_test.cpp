// The access layer's results and kept codes, its transactions and statement
// lifetimes, and the busy rule of the UI thread against a background thread.
#include "base/db/sqlite3utils.h"
#include "base/db/sqlite3wrap.h"

#include "testenv.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWrapReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class SQLite3WrapTest : public ::testing::Test {
protected:
  void SetUp() override {
    Path = qvtest::makeTempDir(QStringLiteral("wrap")) + QStringLiteral("/test.db");
    ASSERT_TRUE(Db.Open(Path, kWrapReadWriteCreate));
    ASSERT_TRUE(Db.Execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);")));
  }

  int CountRows(TSQLite3Database &On) {
    auto Query = On.Prepare(QStringLiteral("SELECT count(*) FROM t;"));
    return Query->Step() == SQLITE_ROW ? Query->ColumnInt(0) : -1;
  }

  QString Path;
  TSQLite3Database Db;
};

TEST(SQLite3UtilsTest, ConvertsUtf8WithEachLengthRule) {
  const QByteArray Bytes = ToSQLiteUtf8(QStringLiteral("沃叶 note"));
  EXPECT_EQ(Bytes, QByteArray("\xE6\xB2\x83\xE5\x8F\xB6 note"));
  EXPECT_EQ(FromSQLiteUtf8(Bytes.constData(), -1), QStringLiteral("沃叶 note"));
  EXPECT_EQ(FromSQLiteUtf8(Bytes.constData(), 3), QStringLiteral("沃"));
  EXPECT_EQ(FromSQLiteUtf8(Bytes.constData(), 0), QString());
  EXPECT_EQ(FromSQLiteUtf8(nullptr, 5), QString());
}

TEST(SQLite3DatabaseTest, FailedOpenKeepsNameAndCodeAndLeavesConnectionClosed) {
  TSQLite3Database Db;
  const QString Missing = qvtest::makeTempDir() + QStringLiteral("/no/such/folder/x.db");
  EXPECT_FALSE(Db.Open(Missing, kWrapReadWriteCreate));
  EXPECT_EQ(Db.FileName(), Missing);
  EXPECT_EQ(Db.LastError(), SQLITE_CANTOPEN);
  EXPECT_EQ(Db.Handle(), nullptr);
  EXPECT_THROW(Db.Execute(QStringLiteral("SELECT 1;")), ESQLite3Error);
}

TEST(SQLite3DatabaseTest, ClosedConnectionRaisesNotConnected) {
  TSQLite3Database Db;
  try {
    Db.Prepare(QStringLiteral("SELECT 1;"));
    FAIL() << "no exception";
  } catch (const ESQLite3Error &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("SQLite3 error: database is not connected."));
  }
}

TEST(SQLite3DatabaseTest, CheckKeepsTheCodeAndComparesIt) {
  struct Case {
    int ErrCode, CheckCode;
    bool Expected;
  };
  const Case Cases[] = {{5, 0, false}, {101, 101, true}, {0, 0, true}, {6, 100, false}};
  TSQLite3Database Db;
  for (const Case &C : Cases) {
    EXPECT_EQ(Db.Check(C.ErrCode, C.CheckCode), C.Expected) << C.ErrCode;
    EXPECT_EQ(Db.LastError(), C.ErrCode);
  }
}

TEST_F(SQLite3WrapTest, CheckWithAcceptedCodesRaisesOnOthers) {
  EXPECT_TRUE(Db.Check(SQLITE_DONE, {SQLITE_ROW, SQLITE_DONE}));
  EXPECT_FALSE(Db.Execute(QStringLiteral("SELECT * FROM missing;")));
  try {
    Db.Check(SQLITE_ERROR, {SQLITE_OK});
    FAIL() << "no exception";
  } catch (const ESQLite3Error &E) {
    EXPECT_EQ(E.ErrorCode(), SQLITE_ERROR);
    EXPECT_EQ(E.Message(), QStringLiteral("SQLite3 error: no such table: missing"));
  }
  EXPECT_EQ(Db.LastError(), SQLITE_ERROR);
}

TEST_F(SQLite3WrapTest, TransactionFlagFollowsWhatSQLiteDid) {
  EXPECT_TRUE(Db.Commit());
  EXPECT_TRUE(Db.Rollback());
  EXPECT_EQ(Db.LastError(), SQLITE_OK);

  ASSERT_TRUE(Db.BeginTransaction());
  EXPECT_TRUE(Db.BeginTransaction()) << "a second BEGIN must not run";
  EXPECT_EQ(sqlite3_get_autocommit(Db.Handle()), 0);
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('a');")));
  EXPECT_TRUE(Db.Commit());
  EXPECT_FALSE(Db.TransactionOpen());
  EXPECT_EQ(CountRows(Db), 1);

  // A BEGIN that fails leaves no transaction behind.
  ASSERT_TRUE(Db.Execute(QStringLiteral("BEGIN;")));
  EXPECT_FALSE(Db.BeginTransaction());
  EXPECT_FALSE(Db.TransactionOpen());
  ASSERT_TRUE(Db.Execute(QStringLiteral("ROLLBACK;")));
}

TEST_F(SQLite3WrapTest, StatementReadsTypesAndNulls) {
  auto Insert = Db.Prepare(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?);"));
  ASSERT_TRUE(Insert->BindInt64(1, 0x123456789AB));
  ASSERT_TRUE(Insert->BindText(2, QStringLiteral("沃叶 note")));
  ASSERT_EQ(Insert->Step(), SQLITE_DONE);
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(id, v) VALUES(8, NULL);")));
  ASSERT_EQ(Insert->Reset(), SQLITE_OK);
  EXPECT_FALSE(Insert->BindInt(3, 1));
  EXPECT_EQ(Db.LastError(), SQLITE_RANGE);

  auto Query = Db.Prepare(QStringLiteral("SELECT id, v FROM t WHERE id > :min ORDER BY id;"));
  ASSERT_TRUE(Query->BindUnicodeText(QStringLiteral(":min"), QStringLiteral("7")));
  ASSERT_EQ(Query->ColumnCount(), 2);
  EXPECT_EQ(Query->ColumnName(1), QStringLiteral("v"));
  ASSERT_EQ(Query->Step(), SQLITE_ROW);
  EXPECT_EQ(Query->ColumnInt(0), 8);
  EXPECT_EQ(Query->ColumnText(1), QString());
  ASSERT_EQ(Query->Step(), SQLITE_ROW);
  EXPECT_EQ(Query->ColumnInt64(0), 0x123456789AB);
  EXPECT_EQ(Query->ColumnText(1), QStringLiteral("沃叶 note"));
  EXPECT_EQ(Query->ColumnBytes(1), 11);
  EXPECT_EQ(Query->Step(), SQLITE_DONE);
}

// The retry on SQLITE_LOCKED resets a statement and steps it again without
// binding again: the bound text must still be there (AddressSanitizer catches
// a read of a freed copy).
TEST_F(SQLite3WrapTest, ResetAndStepAgainReusesTheBoundText) {
  auto Insert = Db.Prepare(QStringLiteral("INSERT INTO t(v) VALUES(?);"));
  ASSERT_TRUE(Insert->BindText(1, QStringLiteral("kept across reset ") + QString(200, u'x')));
  ASSERT_EQ(Insert->Step(), SQLITE_DONE);
  ASSERT_EQ(Insert->Reset(), SQLITE_OK);
  ASSERT_EQ(Insert->Step(), SQLITE_DONE);

  auto Query = Db.Prepare(QStringLiteral("SELECT count(DISTINCT v), min(v) FROM t;"));
  ASSERT_EQ(Query->Step(), SQLITE_ROW);
  EXPECT_EQ(Query->ColumnInt(0), 1);
  EXPECT_TRUE(Query->ColumnText(1).startsWith(QStringLiteral("kept across reset xxx")));
}

TEST_F(SQLite3WrapTest, UnpreparedStatementAnswersErrorsAndNoRow) {
  auto Bad = Db.Prepare(QStringLiteral("SELEC v FROM t;"));
  EXPECT_EQ(Db.LastError(), SQLITE_ERROR);
  EXPECT_EQ(Bad->Handle(), nullptr);
  EXPECT_FALSE(Bad->BindText(1, QStringLiteral("x")));
  EXPECT_NE(Bad->Step(), SQLITE_ROW);
  EXPECT_EQ(Bad->ColumnText(0), QString());
  EXPECT_EQ(Bad->ColumnInt(0), 0);
}

TEST_F(SQLite3WrapTest, CloseFinalizesLiveStatementsOnly) {
  auto Kept = Db.Prepare(QStringLiteral("SELECT 1;"));
  auto Freed = Db.Prepare(QStringLiteral("SELECT 2;"));
  ASSERT_EQ(Kept->Step(), SQLITE_ROW);
  Freed.reset();
  Db.Close();
  EXPECT_EQ(Db.FileName(), QString());
  EXPECT_EQ(Kept->Handle(), nullptr);
  EXPECT_EQ(Kept->OwnerDatabase(), nullptr);
  EXPECT_EQ(Kept->Step(), SQLITE_MISUSE);
  Kept.reset();
}

// While another connection reads, COMMIT cannot take its lock.  The UI thread
// gives up after its time-out; the failure is reported and the transaction
// stays open, so a later COMMIT still saves the data.
TEST_F(SQLite3WrapTest, FailedCommitIsReportedAndCanBeRetried) {
  TSQLite3Database Reader;
  ASSERT_TRUE(Reader.Open(Path, kWrapReadWriteCreate));
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('a'), ('b');")));
  auto Reading = Reader.Prepare(QStringLiteral("SELECT v FROM t;"));
  ASSERT_EQ(Reading->Step(), SQLITE_ROW);

  Db.SetUIBusyTimeout(std::chrono::milliseconds(20));
  ASSERT_TRUE(Db.BeginTransaction());
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('saved');")));
  EXPECT_FALSE(Db.Commit());
  EXPECT_EQ(Db.LastError(), SQLITE_BUSY);
  EXPECT_TRUE(Db.TransactionOpen());

  Reading->Reset();
  EXPECT_TRUE(Db.Commit());
  EXPECT_FALSE(Db.TransactionOpen());
  EXPECT_EQ(CountRows(Reader), 3);
}

// With a time-out of zero the UI thread fails at once, while a background
// thread with the same setting waits until the lock is released.
TEST_F(SQLite3WrapTest, BackgroundThreadWaitsForTheLockUIThreadGivesUp) {
  ASSERT_TRUE(Db.Execute(QStringLiteral("BEGIN EXCLUSIVE;")));

  TSQLite3Database UIConnection;
  ASSERT_TRUE(UIConnection.Open(Path, kWrapReadWriteCreate));
  UIConnection.SetUIBusyTimeout(std::chrono::milliseconds(0));
  EXPECT_FALSE(UIConnection.Execute(QStringLiteral("INSERT INTO t(v) VALUES('ui');")));
  EXPECT_EQ(UIConnection.LastError(), SQLITE_BUSY);

  std::atomic<int> Result{-1};
  std::thread Background([&] {
    TSQLite3Database Connection;
    Connection.SetUIBusyTimeout(std::chrono::milliseconds(0));
    const bool Done = Connection.Open(Path, kWrapReadWriteCreate) &&
                      Connection.Execute(QStringLiteral("INSERT INTO t(v) VALUES('bg');"));
    Result = Done ? 1 : 0;
  });
  bool Fired = false;
  bool Released = false;
  QTimer::singleShot(200, [&] {
    Released = Db.Execute(QStringLiteral("COMMIT;"));
    Fired = true;
  });
  EXPECT_TRUE(qvtest::waitUntil([&] { return Fired && Result != -1; }));
  Background.join();
  EXPECT_TRUE(Released);
  EXPECT_EQ(Result, 1);
  EXPECT_EQ(CountRows(Db), 1);
}

} // namespace

namespace {

// lock_at(x, n): answers SQLITE_LOCKED once, for the first row where x = n,
// as a table lock taken by another connection would.
void LockOnceAt(sqlite3_context *Context, int, sqlite3_value **Args) {
  auto *Armed = static_cast<bool *>(sqlite3_user_data(Context));
  if (*Armed && sqlite3_value_int(Args[0]) == sqlite3_value_int(Args[1])) {
    *Armed = false;
    sqlite3_result_error_code(Context, SQLITE_LOCKED);
    return;
  }
  sqlite3_result_int(Context, sqlite3_value_int(Args[0]));
}

} // namespace

TEST_F(SQLite3WrapTest, ALockIsRetriedBeforeTheFirstRowButNeverRestartsAScan) {
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(id) VALUES (1),(2),(3),(4);")));
  bool Armed = false;
  ASSERT_EQ(sqlite3_create_function(Db.Handle(), "lock_at", 2, SQLITE_UTF8, &Armed, LockOnceAt,
                                    nullptr, nullptr),
            SQLITE_OK);
  struct Case {
    int LockAt;
    std::vector<int> Rows;
    int EndCode;
  };
  const Case Cases[] = {
      {1, {1, 2, 3, 4}, SQLITE_DONE}, // before the first row: retried
      {3, {1, 2}, SQLITE_LOCKED},     // mid-scan: the scan ends, no row twice
  };
  for (const Case &C : Cases) {
    Armed = true;
    auto Scan = Db.Prepare(QStringLiteral("SELECT lock_at(id, ?) FROM t ORDER BY id;"));
    ASSERT_TRUE(Scan->BindInt(1, C.LockAt));
    std::vector<int> Rows;
    int Rc = SQLITE_OK;
    while ((Rc = StepRetryLocked(*Scan)) == SQLITE_ROW)
      Rows.push_back(Scan->ColumnInt(0));
    EXPECT_EQ(Rows, C.Rows) << "lock at " << C.LockAt;
    EXPECT_EQ(Rc, C.EndCode) << "lock at " << C.LockAt;
  }
}

// A cached statement is parsed once and lent again clean: a borrower that left
// it mid-scan with a binding does not leak either into the next lease, and one
// asked for while lent out is another statement.
TEST_F(SQLite3WrapTest, CachedStatementIsReusedCleanWithNewBindings) {
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(id, v) VALUES (1,'a'),(2,'b'),(3,'b');")));
  const QString Sql = QStringLiteral("SELECT id FROM t WHERE v IS ? ORDER BY id;");
  sqlite3_stmt *First = nullptr;
  {
    auto Query = Db.PrepareCached(Sql);
    First = Query->Handle();
    ASSERT_TRUE(Query->BindText(1, QStringLiteral("b")));
    ASSERT_EQ(Query->Step(), SQLITE_ROW);
    EXPECT_EQ(Query->ColumnInt(0), 2);
  }
  auto Again = Db.PrepareCached(Sql);
  EXPECT_EQ(Again->Handle(), First);
  EXPECT_EQ(Again->Step(), SQLITE_DONE) << "the old binding stayed";
  Again->Reset();
  ASSERT_TRUE(Again->BindText(1, QStringLiteral("a")));
  ASSERT_EQ(Again->Step(), SQLITE_ROW);
  EXPECT_EQ(Again->ColumnInt(0), 1);
  EXPECT_EQ(Again->Step(), SQLITE_DONE);
  auto WhileLent = Db.PrepareCached(Sql);
  EXPECT_NE(WhileLent->Handle(), First);
}

TEST_F(SQLite3WrapTest, CachedStatementWorksAfterAFailedStep) {
  const QString Sql = QStringLiteral("INSERT INTO t(id, v) VALUES (?, ?);");
  const std::pair<int, int> Cases[] = {{1, SQLITE_DONE}, {1, SQLITE_CONSTRAINT}, {2, SQLITE_DONE}};
  for (const auto &[Id, Expected] : Cases) {
    auto Insert = Db.PrepareCached(Sql);
    ASSERT_TRUE(Insert->BindInt(1, Id));
    ASSERT_TRUE(Insert->BindText(2, QStringLiteral("v%1").arg(Id)));
    EXPECT_EQ(Insert->Step() & 0xff, Expected) << Id;
  }
  EXPECT_EQ(CountRows(Db), 2);

  auto Bad = Db.PrepareCached(QStringLiteral("SELEC 1;"));
  EXPECT_EQ(Bad->Handle(), nullptr);
  EXPECT_EQ(Bad->Step(), SQLITE_MISUSE);
}

// Another connection rebuilds the table with its columns in another order:
// SQLite prepares the cached statement again and the columns still match.
TEST_F(SQLite3WrapTest, CachedStatementFollowsASchemaChange) {
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(id, v) VALUES (1,'old');")));
  const QString Sql = QStringLiteral("SELECT v FROM t WHERE id = ?;");
  auto ReadV = [&](int Id) {
    auto Query = Db.PrepareCached(Sql);
    Query->BindInt(1, Id);
    return Query->Step() == SQLITE_ROW ? Query->ColumnText(0) : QStringLiteral("<none>");
  };
  EXPECT_EQ(ReadV(1), QStringLiteral("old"));
  TSQLite3Database Other;
  ASSERT_TRUE(Other.Open(Path, kWrapReadWriteCreate));
  ASSERT_TRUE(Other.Execute(QStringLiteral("DROP TABLE t; CREATE TABLE t(v TEXT, pad INTEGER, "
                                           "id INTEGER PRIMARY KEY); INSERT INTO t VALUES "
                                           "('new', 7, 1);")));
  EXPECT_EQ(ReadV(1), QStringLiteral("new"));
  EXPECT_EQ(ReadV(2), QStringLiteral("<none>"));
}

// Idle cached statements never block a rekey, and a lease that outlives the
// connection's close holds a detached statement.
TEST_F(SQLite3WrapTest, CachedStatementsEndWithTheConnection) {
  Db.PrepareCached(QStringLiteral("SELECT 1;"))->Step();
  EXPECT_TRUE(Db.Rekey(nullptr, 0));
  auto Lent = Db.PrepareCached(QStringLiteral("SELECT 2;"));
  ASSERT_EQ(Lent->Step(), SQLITE_ROW);
  Db.Close();
  EXPECT_EQ(Lent->Handle(), nullptr);
  EXPECT_EQ(Lent->Step(), SQLITE_MISUSE);
}

namespace {

QString JournalMode(TSQLite3Database &On) {
  auto Mode = On.Prepare(QStringLiteral("PRAGMA journal_mode;"));
  return Mode->Step() == SQLITE_ROW ? Mode->ColumnText(0) : QStringLiteral("<failed>");
}

} // namespace

// The mode is kept in the file, so a later connection finds it; a keyed file
// never gets there (the codec does not transform WAL frames), and a database
// that keeps another journal is not reported as switched.
TEST(SQLite3DatabaseTest, SwitchToWALOnlyForAPlainFile) {
  const QString Folder = qvtest::makeTempDir(QStringLiteral("wal"));
  const char Key[] = "a key";
  struct Case {
    const char *Name;
    QString File;
    const char *Key;
    int Code;
    const char *ModeAfter;
  } const Cases[] = {
      {"plain file", Folder + QStringLiteral("/plain.db"), nullptr, SQLITE_OK, "wal"},
      {"keyed file", Folder + QStringLiteral("/keyed.db"), Key, SQLITE_MISUSE, "delete"},
      {"in memory", QStringLiteral(":memory:"), nullptr, SQLITE_ERROR, "memory"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    const int KeyLen = C.Key ? int(sizeof Key) : 0;
    TSQLite3Database Db;
    ASSERT_TRUE(Db.Open(C.File, kWrapReadWriteCreate, C.Key, KeyLen));
    ASSERT_TRUE(Db.Execute(QStringLiteral("CREATE TABLE t(v);")));
    EXPECT_EQ(Db.SwitchToWAL(), C.Code == SQLITE_OK);
    EXPECT_EQ(Db.LastError(), C.Code);
    EXPECT_EQ(JournalMode(Db), QString::fromLatin1(C.ModeAfter));
    if (C.File.startsWith(u':'))
      continue;
    TSQLite3Database Later;
    ASSERT_TRUE(Later.Open(C.File, SQLITE_OPEN_READWRITE, C.Key, KeyLen));
    EXPECT_EQ(JournalMode(Later), QString::fromLatin1(C.ModeAfter));
  }
}

// The connection moves with what belongs to it: the cached statements answer
// on the new object, the source's live ones are detached, and the busy
// handler waits on behalf of the new object (the source is freed first, so a
// handler left pointing at it would read freed memory).
TEST_F(SQLite3WrapTest, TakeConnectionMovesTheHandleItsCacheAndItsBusyHandler) {
  ASSERT_TRUE(Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('a');")));
  const QString Sql = QStringLiteral("SELECT v FROM t;");
  auto Source = std::make_unique<TSQLite3Database>();
  ASSERT_TRUE(Source->Open(Path, kWrapReadWriteCreate));
  sqlite3 *Handle = Source->Handle();
  sqlite3_stmt *Cached = Source->PrepareCached(Sql)->Handle();
  auto Live = Source->Prepare(Sql);
  ASSERT_EQ(Live->Step(), SQLITE_ROW);

  TSQLite3Database Target;
  Target.TakeConnection(*Source);
  EXPECT_EQ(Source->Handle(), nullptr);
  EXPECT_EQ(Source->FileName(), QString());
  Source.reset();
  EXPECT_EQ(Live->Handle(), nullptr);
  EXPECT_EQ(Target.Handle(), Handle);
  EXPECT_EQ(Target.FileName(), Path);
  {
    auto Again = Target.PrepareCached(Sql);
    EXPECT_EQ(Again->Handle(), Cached);
    EXPECT_EQ(Again->OwnerDatabase(), &Target);
    ASSERT_EQ(Again->Step(), SQLITE_ROW);
    EXPECT_EQ(Again->ColumnText(0), QStringLiteral("a"));
  }

  ASSERT_TRUE(Db.Execute(QStringLiteral("BEGIN EXCLUSIVE;")));
  Target.SetUIBusyTimeout(std::chrono::milliseconds(0));
  EXPECT_FALSE(Target.Execute(QStringLiteral("INSERT INTO t(v) VALUES('b');")));
  EXPECT_EQ(Target.LastError(), SQLITE_BUSY);
  ASSERT_TRUE(Db.Execute(QStringLiteral("COMMIT;")));
  EXPECT_TRUE(Target.Execute(QStringLiteral("INSERT INTO t(v) VALUES('b');")));
  EXPECT_EQ(CountRows(Db), 2);
}
