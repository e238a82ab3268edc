// Side-by-side confirmation of a search's rows; design in tsearchreaders.h.
#include "finder/tsearchreaders.h"

#include "base/db/sqlite3wrap.h"
#include "finder/tfindersearchdb.h"

#include <algorithm>
#include <system_error>

namespace {

// One range's notes on one connection; nullopt when the query failed.
std::optional<std::vector<int>> runRange(TSQLite3Database &DB, const QString &SQL,
                                         const QString &Keyword, const QString &Query,
                                         TRowRange Range) noexcept {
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
  if (*Code != SQLITE_DONE)
    return std::nullopt;
  return found;
}

std::vector<TRowRange> SplitRowRange(int64_t First, int64_t Last, int MaxParts, int64_t MinRows) {
  if (Last < First)
    return {};
  // Unsigned: the span of ids near both ends of int64 does not overflow.
  const uint64_t span = uint64_t(Last) - uint64_t(First) + 1;
  const uint64_t parts = std::clamp<uint64_t>(span / uint64_t(std::max<int64_t>(MinRows, 1)), 1,
                                              uint64_t(std::max(MaxParts, 1)));
  std::vector<TRowRange> ranges;
  uint64_t start = uint64_t(First);
  for (uint64_t part = 0; part < parts; ++part) {
    const uint64_t width = span / parts + (part < span % parts ? 1 : 0);
    ranges.push_back({int64_t(start), int64_t(start + width - 1)});
    start += width;
  }
  return ranges;
}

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
  {
    std::lock_guard guard(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
  for (std::thread &thread : mThreads)
    thread.join();
  mThreads.clear();
  for (auto &reader : mReaders)
    reader->Close();
  mReaders.clear();
  mStopping = false;
}

void TSearchReaders::OpenReaders(size_t Count) {
  while (mReaders.size() < Count) {
    std::unique_ptr<TSQLite3Database> reader = mOpenReader();
    if (!reader)
      return;
    mReaders.push_back(std::move(reader));
    if (mReaders.size() == 1)
      continue;
    try {
      // A thread starts after the searches already run, which are no work of
      // its own.
      const uint64_t seen = [this] {
        std::lock_guard guard(mMutex);
        return mJobNumber;
      }();
      mThreads.emplace_back([this, index = mReaders.size() - 1, seen] { Serve(index, seen); });
    } catch (const std::system_error &) {
      mReaders.pop_back();
      return;
    }
  }
}

// Reader k of n takes ranges k, k + n, ... (the first is done): the same ids
// on every search, so that the pages its connection has mapped are the ones
// it reads again.
void TSearchReaders::Confirm(size_t Reader, TJob &Job) {
  for (size_t i = Reader; i < Job.Ranges.size(); i += Job.Readers)
    if (!Job.Found[i])
      Job.Found[i] = runRange(*mReaders[Reader], Job.SQL, Job.Keyword, Job.Query, Job.Ranges[i]);
}

void TSearchReaders::Serve(size_t Reader, uint64_t Done) {
  uint64_t done = Done;
  for (;;) {
    TJob *job = nullptr;
    {
      std::unique_lock lock(mMutex);
      mWake.wait(lock, [&] { return mStopping || mJobNumber != done; });
      if (mStopping)
        return;
      done = mJobNumber;
      job = mJob;
    }
    Confirm(Reader, *job);
    std::lock_guard guard(mMutex);
    if (--mBusy == 0)
      mDone.notify_all();
  }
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
  job.Readers = mReaders.size();
  const auto start = std::chrono::steady_clock::now();
  job.Found[0] = runRange(*mReaders[0], SQL, Keyword, Query, Ranges[0]);
  const auto firstRange = std::chrono::steady_clock::now() - start;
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
  const TRowRange rest{Job.Ranges[1].First, Job.Ranges.back().Last};
  Job.Found[1] = runRange(*mReaders[0], Job.SQL, Job.Keyword, Job.Query, rest);
  for (size_t i = 2; i < Job.Found.size(); ++i)
    Job.Found[i].emplace();
}

void TSearchReaders::ConfirmSideBySide(TJob &Job) {
  {
    std::lock_guard guard(mMutex);
    mJob = &Job;
    mBusy = mThreads.size();
    ++mJobNumber;
  }
  mWake.notify_all();
  Confirm(0, Job);
  std::unique_lock lock(mMutex);
  mDone.wait(lock, [&] { return mBusy == 0; });
  mJob = nullptr;
}
