// Read connections of the indexer's search database that confirm the rows
// of one search side by side.
//
// A keyword that most notes hold is confirmed by reading most texts: one
// connection walks them one after the other, however many processors wait.
// Here the rows' ids are cut into ranges of about equal width, and each
// range is confirmed by the same query on a read-only connection of the
// thread that takes it (the search's thread is one of them).  The ranges are
// dealt out the same way on every search, so each connection reads the same
// part of the file each time: a connection maps the file on its own, and the
// pages it has mapped cost nothing the next time, while a page new to its
// map costs a fault.  The answer is the ranges' notes put together in range
// order: the rows the single query gives, which the caller sorts as it sorts
// that query's.
//
// Waking the threads costs a few milliseconds on a busy machine, more than a
// rare keyword's whole search: the first range is confirmed first, on the
// search's thread, and when it shows that the whole search would be short,
// the rest is confirmed there too, as one range.
//
// What they see.  The shared connection is the only writer of the file and
// every use of it, this one included, holds TFinderSearchDB's lock, so while
// the ranges run nothing changes.  A batch left open on the shared connection
// holds text the readers cannot see yet: the caller then runs the search on
// the shared connection alone.
//
// SQLite's count of the memory it holds takes one process-wide lock on every
// allocation, and the threads would wait on each other there: the indexer
// turns the count off before it uses SQLite (qvfinder_main.cpp).
//
// Connections and their threads (kept thread hosts, threadhost.h) are made
// on first use and kept for the next search: each connection would
// otherwise read the schema again, and a new thread costs about as much as
// confirming a rare keyword's few rows.  Close ends them, with the database
// they belong to.  When the first connection cannot be opened or a range's
// query fails, Run answers nullopt and the caller falls back to its single
// query; when a later connection cannot be made, the ones there are take all
// ranges, and a reader whose thread cannot be made confirms its ranges as
// hostedtask.h says.
#pragma once

#include "platform/threadhost.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TSQLite3Database;
class TSQLite3Statement;

struct TRowRange {
  int64_t First = 0;
  int64_t Last = 0; // inclusive
};

// [First, Last] cut into at most MaxParts ranges of at least MinRows ids each
// (one range when the span is shorter); none when Last < First.
std::vector<TRowRange> SplitRowRange(int64_t First, int64_t Last, int MaxParts, int64_t MinRows);

// The first column of each row of Statement, stepped to its end; nullopt
// when a step failed (SQLite's code in *Code).
std::optional<std::vector<int>> ReadNoteIds(TSQLite3Statement &Statement, int *Code);

class TSearchReaders {
public:
  // Opens one more read connection to the current database; nullptr when
  // it cannot.
  using TOpenReader = std::function<std::unique_ptr<TSQLite3Database>()>;

  explicit TSearchReaders(TOpenReader OpenReader);
  ~TSearchReaders();
  TSearchReaders(const TSearchReaders &) = delete;
  TSearchReaders &operator=(const TSearchReaders &) = delete;

  // Ends the threads and closes the connections.
  void Close();

  // Runs SQL once per range on up to Threads connections, ?1 bound to
  // Keyword, ?2 to Query, ?3 and ?4 to the range's first and last id; its
  // first column's values, range after range.  When the first range shows
  // that all of them would take at most AloneWork, the rest run as one on
  // the first connection.
  std::optional<std::vector<int>> Run(const QString &SQL, const QString &Keyword,
                                      const QString &Query, const std::vector<TRowRange> &Ranges,
                                      int Threads, std::chrono::microseconds AloneWork);

private:
  struct TJob;

  void OpenReaders(size_t Count);
  void ConfirmAlone(TJob &Job);
  void ConfirmSideBySide(TJob &Job);
  void Confirm(size_t Reader, TJob &Job);

  const TOpenReader mOpenReader;
  // mReaders[0] is used on the searching thread, each other one on the kept
  // thread of mHosts[i - 1], which waits between searches.
  std::vector<std::unique_ptr<TSQLite3Database>> mReaders;
  std::vector<std::unique_ptr<qvplatform::ThreadHost>> mHosts;
};
