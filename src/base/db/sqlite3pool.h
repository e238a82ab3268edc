// A pool of open connections to one database file, lent to one borrower at a
// time.
//
// Opening a connection costs the open, its pragmas, the read of the schema
// and, in WAL mode, a sync of the folder at its first commit (SQLite syncs
// the folder once per connection that opens the "-wal" with O_CREAT).  A
// store that hands a connection to each operation lends the pooled ones
// instead: an idle connection moves into the borrower's object
// (TSQLite3Database::TakeConnection), and comes back when the borrower closes
// or frees it.  The borrower sees a TSQLite3Database like any other.
//
// Rules, kept by TakeBack:
//   1. A connection is lent to one borrower at a time, on any thread; the
//      pool's lock guards only the list of idle connections.
//   2. A connection comes back without a transaction: the one its borrower
//      left open is rolled back, as Close does.
//   3. A connection comes back clean or not at all: one whose last call
//      failed with an I/O, full disk, damage or memory code, or that still
//      holds a transaction after the rollback, is closed.
//   4. CloseAll closes every idle connection, and every connection lent
//      before it is closed when its borrower hands it back; the pool lends
//      and keeps again afterwards.  Its owner calls it before it moves or
//      removes the database file, and when it closes.
//   5. At most MaxIdle connections wait; a connection coming back to a full
//      pool is closed.
//   6. An idle connection keeps its schema and its cached statements but
//      not its page cache (why: TakeBack).
//
// The pool only lends what its opener or Keep gave it: it never opens a file
// itself, so the owner decides the flags, the key and what a missing file
// means.  Keyed databases are not pooled: a Rekey needs every other
// connection to the file closed.  A lent connection may outlive the pool's
// owner: it holds the pool, which then only closes what comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TSQLite3Database;

class TSQLite3ConnectionPool : public std::enable_shared_from_this<TSQLite3ConnectionPool> {
public:
  // A new open connection to the pool's file; nullptr when none opens.
  using TOpener = std::function<std::unique_ptr<TSQLite3Database>()>;

  static std::shared_ptr<TSQLite3ConnectionPool> Create(size_t MaxIdle);
  ~TSQLite3ConnectionPool();
  TSQLite3ConnectionPool(const TSQLite3ConnectionPool &) = delete;
  TSQLite3ConnectionPool &operator=(const TSQLite3ConnectionPool &) = delete;

  // The most recently used idle connection (its pages are the likeliest to
  // be cached), or a new one from OpenNew; nullptr when none opens.
  std::unique_ptr<TSQLite3Database> Lend(const TOpener &OpenNew);
  // Adds an open connection to the idle ones (rule 5 applies).
  void Keep(std::unique_ptr<TSQLite3Database> Connection);
  // Rule 4.
  void CloseAll();
  size_t IdleCount() const;

private:
  class TLent;
  explicit TSQLite3ConnectionPool(size_t MaxIdle);
  void TakeBack(TSQLite3Database &Lent, uint64_t Generation);
  std::unique_ptr<TSQLite3Database> TakeIdle(uint64_t &Generation);

  const size_t fMaxIdle;
  mutable std::mutex fLock;
  // Guarded by fLock.  The most recently returned last.
  std::vector<std::unique_ptr<TSQLite3Database>> fIdle;
  // Guarded by fLock.  Raised by CloseAll: a connection lent under an older
  // generation is closed when it comes back.
  uint64_t fGeneration = 0;
};
