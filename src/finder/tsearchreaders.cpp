// Side-by-side confirmation of a search's rows; design in tsearchreaders.h.
#include "finder/tsearchreaders.h"

#include "base/db/sqlite3wrap.h"
#include "finder/tfindersearchdb.h"
#include "platform/hostedtask.h"

#include <algorithm>

namespace {

// One range's notes on one connection; nullopt when the query failed.
std::optional<std::vector<int>> runRange(TSQLite3Database &DB, const QString &SQL,
                                         const QString &Keyword, const QString &Query,
                                         TRowRange Range) noexcept {
  // Ranges also run on hosted threads, where an escaping exception would have no handler. Any
  // failure becomes nullopt, which makes Run give up the whole answer.
  try {
    auto statement = DB.Prepare(SQL);
    statement->BindUnicodeText(1, Keyword);
    statement->BindUnicodeText(2, Query);
    statement->BindInt64(3, Range.First);
    statement->BindInt64(4, Range.Last);
    int code = SQLITE_OK;
    return ReadNoteIds(*statement, &code);
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace

std::optional<std::vector<int>> ReadNoteIds(TSQLite3Statement &Statement, int *Code) {
  std::vector<int> found;
  while ((*Code = StepWithRetry(&Statement)) == SQLITE_ROW)
    found.push_back(Statement.ColumnInt(0));
  // Rows read before a failed step are discarded, since a partial list would look like a complete
  // one. After success *Code holds SQLITE_DONE.
  if (*Code != SQLITE_DONE)
    return std::nullopt;
  return found;
}

std::vector<TRowRange> SplitRowRange(int64_t First, int64_t Last, int MaxParts, int64_t MinRows) {
  if (Last < First)
    return {};
  // Unsigned: the span of ids near both ends of int64 does not overflow.
  const uint64_t span = uint64_t(Last) - uint64_t(First) + 1;
  // The quotient keeps each range at MinRows or wider, and the inner max avoids a division by
  // zero. Ids 1 to 10 with MinRows 3 and MaxParts 3 give 10 / 3 = 3 parts. The remainder of 1
  // widens the first: 1-4, 5-7, 8-10.
  const uint64_t parts = std::clamp<uint64_t>(span / uint64_t(std::max<int64_t>(MinRows, 1)), 1,
                                              uint64_t(std::max(MaxParts, 1)));
  std::vector<TRowRange> ranges;
  uint64_t start = uint64_t(First);
  for (uint64_t part = 0; part < parts; ++part) {
    const uint64_t width = span / parts + (part < span % parts ? 1 : 0);
    ranges.push_back({int64_t(start), int64_t(start + width - 1)});
    // After the last range this steps one past Last, which in signed arithmetic would overflow
    // when Last is the largest int64.
    start += width;
  }
  return ranges;
}

// Lives on Run's stack and refers to Run's arguments, so no task may outlive that call. Found has
// one slot per range, empty until confirmed; each reader writes only its own slots, so no lock is
// needed. Ranges must stay declared before Found, which takes its size from it.
struct TSearchReaders::TJob {
  const QString &SQL;
  const QString &Keyword;
  const QString &Query;
  const std::vector<TRowRange> &Ranges;
  std::vector<std::optional<std::vector<int>>> Found{Ranges.size()};
  size_t Readers = 0;
};

TSearchReaders::TSearchReaders(TOpenReader OpenReader) : mOpenReader(std::move(OpenReader)) {}

TSearchReaders::~TSearchReaders() {
  Close();
}

void TSearchReaders::Close() {
  // The threads end before the connections they read from are closed.
  mHosts.clear();
  for (auto &reader : mReaders)
    reader->Close();
  mReaders.clear();
}

// Only adds what is lacking. A failed open is no error here: Run works with the connections there
// are. Both vectors grow together, because reader i relies on host i - 1.
void TSearchReaders::OpenReaders(size_t Count) {
  while (mReaders.size() < Count) {
    std::unique_ptr<TSQLite3Database> reader = mOpenReader();
    if (!reader)
      return;
    mReaders.push_back(std::move(reader));
    if (mReaders.size() > 1)
      mHosts.push_back(std::make_unique<qvplatform::ThreadHost>());
  }
}

// Reader k of n takes ranges k, k + n, ... (the first is done): the same ids
// on every search, so that the pages its connection has mapped are the ones
// it reads again.
void TSearchReaders::Confirm(size_t Reader, TJob &Job) {
  // With 3 readers and 8 ranges, reader 1 takes 1, 4 and 7, while reader 0 skips the finished 0
  // and takes 3 and 6.
  for (size_t i = Reader; i < Job.Ranges.size(); i += Job.Readers)
    if (!Job.Found[i])
      Job.Found[i] = runRange(*mReaders[Reader], Job.SQL, Job.Keyword, Job.Query, Job.Ranges[i]);
}

std::optional<std::vector<int>> TSearchReaders::Run(const QString &SQL, const QString &Keyword,
                                                    const QString &Query,
                                                    const std::vector<TRowRange> &Ranges,
                                                    int Threads,
                                                    std::chrono::microseconds AloneWork) {
  OpenReaders(std::clamp<size_t>(size_t(std::max(Threads, 1)), 1, Ranges.size()));
  if (mReaders.empty() || Ranges.empty())
    return std::nullopt;
  TJob job{SQL, Keyword, Query, Ranges};
  // The number really open, not the number asked for: Confirm uses it as its stride, and a larger
  // value would leave ranges that no reader takes.
  job.Readers = mReaders.size();
  const auto start = std::chrono::steady_clock::now();
  job.Found[0] = runRange(*mReaders[0], SQL, Keyword, Query, Ranges[0]);
  const auto firstRange = std::chrono::steady_clock::now() - start;
  // The first range's time stands for all: 100 µs over 16 ranges estimates 1600 µs, which stays on
  // this thread if AloneWork is 2000 µs.
  if (Ranges.size() > 1 && firstRange * int64_t(Ranges.size()) <= AloneWork)
    ConfirmAlone(job);
  else if (Ranges.size() > 1)
    ConfirmSideBySide(job);
  std::vector<int> notes;
  for (const auto &range : job.Found) {
    if (!range)
      return std::nullopt;
    notes.insert(notes.end(), range->begin(), range->end());
  }
  return notes;
}

// The ranges after the first as one, on the first connection.
void TSearchReaders::ConfirmAlone(TJob &Job) {
  // Correct only while the ranges are ascending and without gaps, as SplitRowRange makes them.
  const TRowRange rest{Job.Ranges[1].First, Job.Ranges.back().Last};
  Job.Found[1] = runRange(*mReaders[0], Job.SQL, Job.Keyword, Job.Query, rest);
  // Range 1's slot holds the notes of all the rest. The others get empty lists, because Run reads
  // an unset slot as a failed query.
  for (size_t i = 2; i < Job.Found.size(); ++i)
    Job.Found[i].emplace();
}

void TSearchReaders::ConfirmSideBySide(TJob &Job) {
  std::vector<std::unique_ptr<qvplatform::HostedTask>> others;
  for (size_t reader = 1; reader < mReaders.size(); ++reader)
    others.push_back(std::make_unique<qvplatform::HostedTask>(
        *mHosts[reader - 1], [this, reader, &Job] { Confirm(reader, Job); }));
  Confirm(0, Job);
  // Every task must be joined before returning, since they hold references to Job and write into
  // its slots.
  for (const auto &other : others)
    other->Join();
}
