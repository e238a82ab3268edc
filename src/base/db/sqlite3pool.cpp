// The pool of connections to one database file; rules in sqlite3pool.h.
#include "base/db/sqlite3pool.h"

#include "base/db/sqlite3wrap.h"

#include <sqlite3.h>

#include <utility>

namespace {

// After these the connection, its file or its memory are in doubt.
bool IsConnectionFailure(int ACode) {
  switch (ACode & 0xFF) {
  case SQLITE_IOERR:
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
  case SQLITE_FULL:
  case SQLITE_CANTOPEN:
  case SQLITE_NOMEM:
  case SQLITE_READONLY:
  case SQLITE_PROTOCOL:
    return true;
  default:
    return false;
  }
}

// A transaction begun by an Execute("BEGIN") is SQLite's alone: the flag of
// the wrapper does not see it.
bool IsOutsideTransaction(const TSQLite3Database &ADB) {
  return !ADB.TransactionOpen() && sqlite3_get_autocommit(ADB.Handle()) != 0;
}

} // namespace

// The borrower's object: its first close hands the connection back, and from
// then on it is an ordinary closed connection (opening it again makes one the
// pool never sees).
class TSQLite3ConnectionPool::TLent final : public TSQLite3Database {
public:
  TLent(std::shared_ptr<TSQLite3ConnectionPool> APool, uint64_t AGeneration)
      : fPool(std::move(APool)), fGeneration(AGeneration) {}
  ~TLent() override { TLent::Close(); }

  // Closing it before it holds a connection (TakeConnection does) keeps the
  // loan.
  void Close() override {
    if (fPool && Handle())
      std::exchange(fPool, nullptr)->TakeBack(*this, fGeneration);
    TSQLite3Database::Close();
  }

private:
  std::shared_ptr<TSQLite3ConnectionPool> fPool;
  const uint64_t fGeneration;
};

std::shared_ptr<TSQLite3ConnectionPool> TSQLite3ConnectionPool::Create(size_t MaxIdle) {
  return std::shared_ptr<TSQLite3ConnectionPool>(new TSQLite3ConnectionPool(MaxIdle));
}

// Reserved here so that a connection coming back, often from a destructor,
// never allocates to be kept.
TSQLite3ConnectionPool::TSQLite3ConnectionPool(size_t MaxIdle) : fMaxIdle(MaxIdle) {
  fIdle.reserve(fMaxIdle);
}

TSQLite3ConnectionPool::~TSQLite3ConnectionPool() = default;

std::unique_ptr<TSQLite3Database> TSQLite3ConnectionPool::Lend(const TOpener &OpenNew) {
  uint64_t generation = 0;
  std::unique_ptr<TSQLite3Database> connection = TakeIdle(generation);
  if (!connection)
    connection = OpenNew();
  if (!connection)
    return nullptr;
  auto lent = std::make_unique<TLent>(shared_from_this(), generation);
  lent->TakeConnection(*connection);
  return lent;
}

// Generation is read with the idle list, before any new connection opens, so
// a CloseAll that runs while it opens still closes it when it comes back.
std::unique_ptr<TSQLite3Database> TSQLite3ConnectionPool::TakeIdle(uint64_t &Generation) {
  const std::lock_guard<std::mutex> lock(fLock);
  Generation = fGeneration;
  if (fIdle.empty())
    return nullptr;
  std::unique_ptr<TSQLite3Database> connection = std::move(fIdle.back());
  fIdle.pop_back();
  return connection;
}

void TSQLite3ConnectionPool::Keep(std::unique_ptr<TSQLite3Database> Connection) {
  const std::lock_guard<std::mutex> lock(fLock);
  if (fIdle.size() < fMaxIdle)
    fIdle.push_back(std::move(Connection));
}

// Rules 2, 3, 5 and 6.  A connection not kept is left in Lent, whose own close
// follows.  The idle object is declared before the lock, so one the pool
// does not keep is closed after the lock is released.
void TSQLite3ConnectionPool::TakeBack(TSQLite3Database &Lent, uint64_t Generation) {
  const bool failed = IsConnectionFailure(Lent.LastError());
  Lent.Rollback();
  if (failed || !IsOutsideTransaction(Lent))
    return;
  auto idle = std::make_unique<TSQLite3Database>();
  idle->TakeConnection(Lent);
  // An idle connection's page cache is mostly stale by its next loan (a
  // write by another connection clears it), and its pages, freed and made
  // again among the run's large buffers, scatter the heap so that a growing
  // download buffer is copied instead of extended: measured slower than
  // opening a new connection.  The pages are read again from the OS cache.
  sqlite3_db_release_memory(idle->Handle());
  const std::lock_guard<std::mutex> lock(fLock);
  if (Generation == fGeneration && fIdle.size() < fMaxIdle)
    fIdle.push_back(std::move(idle));
}

void TSQLite3ConnectionPool::CloseAll() {
  std::vector<std::unique_ptr<TSQLite3Database>> closing;
  closing.reserve(fMaxIdle);
  const std::lock_guard<std::mutex> lock(fLock);
  ++fGeneration;
  closing.swap(fIdle);
}

size_t TSQLite3ConnectionPool::IdleCount() const {
  const std::lock_guard<std::mutex> lock(fLock);
  return fIdle.size();
}
