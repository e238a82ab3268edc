// The connection pool's rules: reuse, what comes back and in which state,
// CloseAll, and one borrower per connection across threads.
#include "base/db/sqlite3pool.h"
#include "base/db/sqlite3wrap.h"

#include "testenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr size_t MaxIdle = 2;

class SQLite3PoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    Path = qvtest::makeTempDir(QStringLiteral("pool")) + QStringLiteral("/test.db");
    ASSERT_TRUE(Keeper.Open(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(Keeper.SwitchToWAL());
    ASSERT_TRUE(Keeper.Execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);")));
  }

  std::unique_ptr<TSQLite3Database> Lend() {
    return Pool->Lend([this]() -> std::unique_ptr<TSQLite3Database> {
      ++Opened;
      auto Db = std::make_unique<TSQLite3Database>();
      if (!Db->Open(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX))
        return nullptr;
      return Db;
    });
  }

  int CountRows() {
    auto Query = Keeper.Prepare(QStringLiteral("SELECT count(*) FROM t;"));
    return Query->Step() == SQLITE_ROW ? Query->ColumnInt(0) : -1;
  }

  QString Path;
  // Another connection to the file: it reads what the pool's ones committed.
  TSQLite3Database Keeper;
  std::shared_ptr<TSQLite3ConnectionPool> Pool = TSQLite3ConnectionPool::Create(MaxIdle);
  std::atomic<int> Opened{0};
};

// A connection freed goes back and is lent again, with the statements its
// last borrower cached; only a loan while all are out opens a new one, and
// the pool keeps no more than MaxIdle.
TEST_F(SQLite3PoolTest, FreedConnectionsAreLentAgainUpToMaxIdle) {
  const QString Sql = QStringLiteral("SELECT count(*) FROM t;");
  sqlite3 *First = nullptr;
  sqlite3_stmt *Cached = nullptr;
  {
    auto Db = Lend();
    ASSERT_NE(Db, nullptr);
    First = Db->Handle();
    Cached = Db->PrepareCached(Sql)->Handle();
  }
  EXPECT_EQ(Pool->IdleCount(), 1u);
  {
    auto Db = Lend();
    EXPECT_EQ(Db->Handle(), First);
    EXPECT_EQ(Db->PrepareCached(Sql)->Handle(), Cached);
  }
  EXPECT_EQ(Opened, 1);

  std::vector<std::unique_ptr<TSQLite3Database>> AllOut;
  std::set<sqlite3 *> Handles;
  for (int i = 0; i < 3; ++i) {
    AllOut.push_back(Lend());
    Handles.insert(AllOut.back()->Handle());
  }
  EXPECT_EQ(Handles.size(), 3u);
  EXPECT_EQ(Opened, 3);
  AllOut.clear();
  EXPECT_EQ(Pool->IdleCount(), MaxIdle);
}

// What a borrower left uncommitted never reaches the file, and the next
// borrower starts outside any transaction.  A transaction the wrapper knows
// of is rolled back and the connection kept; one begun behind its back is
// ended by closing the connection.
TEST_F(SQLite3PoolTest, AConnectionHandedBackMidTransactionIsRolledBack) {
  struct Case {
    const char *Name;
    bool WrapperTransaction;
    bool CloseInsteadOfFree;
    bool Reused;
  } const Cases[] = {
      {"BeginTransaction, freed", true, false, true},
      {"BeginTransaction, closed", true, true, true},
      {"BEGIN by hand, freed", false, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Pool->CloseAll();
    const int OpenedBefore = Opened;
    {
      auto Db = Lend();
      ASSERT_TRUE(C.WrapperTransaction ? Db->BeginTransaction()
                                       : Db->Execute(QStringLiteral("BEGIN;")));
      ASSERT_TRUE(Db->Execute(QStringLiteral("INSERT INTO t(v) VALUES('lost');")));
      if (C.CloseInsteadOfFree) {
        Db->Close();
        EXPECT_THROW(Db->Execute(QStringLiteral("SELECT 1;")), ESQLite3Error);
      }
    }
    EXPECT_EQ(CountRows(), 0);
    auto Next = Lend();
    EXPECT_EQ(Opened == OpenedBefore + 1, C.Reused);
    EXPECT_FALSE(Next->TransactionOpen());
    EXPECT_NE(sqlite3_get_autocommit(Next->Handle()), 0);
    ASSERT_TRUE(Next->Execute(QStringLiteral("INSERT INTO t(v) VALUES('kept');")));
    Next.reset();
    EXPECT_EQ(CountRows(), 1);
    ASSERT_TRUE(Keeper.Execute(QStringLiteral("DELETE FROM t;")));
  }
}

// A connection whose last call failed in a way that puts it or its file in
// doubt is closed; a lock that was not granted or a refused row is no fault
// of the connection.
TEST_F(SQLite3PoolTest, AConnectionThatFailedIsClosedNotReused) {
  struct Case {
    const char *Name;
    int LastCode;
    bool Reused;
  } const Cases[] = {
      {"busy", SQLITE_BUSY, true},
      {"constraint", SQLITE_CONSTRAINT_UNIQUE, true},
      {"sync failed", SQLITE_IOERR_FSYNC, false},
      {"disk full", SQLITE_FULL, false},
      {"corrupt", SQLITE_CORRUPT, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Pool->CloseAll();
    auto Db = Lend();
    const int OpenedBefore = Opened;
    Db->Check(C.LastCode, SQLITE_OK);
    Db.reset();
    EXPECT_EQ(Pool->IdleCount(), C.Reused ? 1u : 0u);
    Lend().reset();
    EXPECT_EQ(Opened == OpenedBefore, C.Reused);
  }
}

// After CloseAll no connection of the pool stays open: the idle ones close at
// once, one lent before closes when it comes back (so the WAL is folded in
// and removed when the last one goes), even after the pool's owner let go of
// the pool.  A loan after CloseAll is pooled again.
TEST_F(SQLite3PoolTest, CloseAllClosesIdleNowAndLentOnesWhenTheyComeBack) {
  Keeper.Close();
  auto Out = Lend();
  Lend().reset();
  ASSERT_EQ(Pool->IdleCount(), 1u);
  ASSERT_TRUE(Out->Execute(QStringLiteral("INSERT INTO t(v) VALUES('a');")));

  Pool->CloseAll();
  EXPECT_EQ(Pool->IdleCount(), 0u);
  EXPECT_TRUE(QFileInfo::exists(Path + QStringLiteral("-wal")));
  Lend().reset();
  EXPECT_EQ(Pool->IdleCount(), 1u);
  Pool->CloseAll();
  Pool.reset();
  Out.reset();
  EXPECT_FALSE(QFileInfo::exists(Path + QStringLiteral("-wal")));
}

// Threads borrow, write and hand back at once: no connection is ever held by
// two of them, the statements cached on a connection follow it, and every
// write lands.
TEST_F(SQLite3PoolTest, TwoThreadsNeverShareAConnection) {
  constexpr int Threads = 4;
  constexpr int Rounds = 150;
  std::mutex InUseLock;
  std::set<sqlite3 *> InUse;
  std::atomic<int> Shared{0};
  std::atomic<int> Failed{0};
  std::vector<std::thread> Workers;
  for (int t = 0; t < Threads; ++t) {
    Workers.emplace_back([&] {
      for (int r = 0; r < Rounds; ++r) {
        auto Db = Lend();
        if (!Db) {
          ++Failed;
          continue;
        }
        {
          const std::lock_guard<std::mutex> Lock(InUseLock);
          Shared += InUse.insert(Db->Handle()).second ? 0 : 1;
        }
        auto Insert = Db->PrepareCached(QStringLiteral("INSERT INTO t(v) VALUES(?);"));
        if (!Insert->BindText(1, QStringLiteral("row")) || Insert->Step() != SQLITE_DONE)
          ++Failed;
        const std::lock_guard<std::mutex> Lock(InUseLock);
        InUse.erase(Db->Handle());
      }
    });
  }
  for (std::thread &Worker : Workers)
    Worker.join();
  EXPECT_EQ(Shared, 0);
  EXPECT_EQ(Failed, 0);
  EXPECT_EQ(CountRows(), Threads * Rounds);
  EXPECT_LE(Pool->IdleCount(), MaxIdle);
}

} // namespace
