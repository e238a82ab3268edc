// The indexer's search queue and worker; see tsearchtaskthread.h.
#include "finder/tsearchtaskthread.h"

#include "base/zrlogutils.h"
#include "finder/tfindersearchdb.h"
#include "platform/ipcmessages.h"

#include <exception>

namespace {

const QString kLogSource = QStringLiteral("qvfinder.search");

void log(const QString &text) {
  WriteLog(kLogSource, text);
}

} // namespace

TSearchTaskThread::TSearchTaskThread(TFinderSearchDB &DB, TSendResult SendSearchResult,
                                     TSearchEnd PostSearchEnd, std::chrono::milliseconds BeforeTask)
    : mDB(DB), mSendSearchResult(std::move(SendSearchResult)),
      mPostSearchEnd(std::move(PostSearchEnd)), mBeforeTask(BeforeTask) {}

TSearchTaskThread::~TSearchTaskThread() {
  std::thread worker;
  {
    std::lock_guard guard(mLock);
    mStop = true;
    mQueue.clear();
    worker = std::move(mThread);
  }
  mStopSignal.notify_all();
  if (worker.joinable())
    worker.join();
}

bool TSearchTaskThread::QueueSearchRequest(const QByteArray &Text) {
  std::optional<TSearchTask> task = ParseSearchRequest(Text);
  if (!task) {
    log(QStringLiteral("[QueueSearchRequest] ignored a request without \";\""));
    return false;
  }
  std::lock_guard guard(mLock);
  mQueue.push_back(std::move(*task));
  StartSearchWorkerLocked();
  return true;
}

void TSearchTaskThread::ClearSearchTasks() {
  std::lock_guard guard(mLock);
  mQueue.clear();
}

void TSearchTaskThread::StartSearchWorkerLocked() {
  if (mRunning || mStop)
    return;
  if (mThread.joinable())
    mThread.join(); // the previous run has left its loop (mRunning is false)
  mRunning = true;
  mThread = std::thread([this] { Execute(); });
}

bool TSearchTaskThread::TakeTask(TSearchTask &Task) {
  std::unique_lock lock(mLock);
  if (mBeforeTask.count() > 0)
    mStopSignal.wait_for(lock, mBeforeTask, [this] { return mStop; });
  if (mStop || mQueue.empty())
    return false;
  Task = std::move(mQueue.front());
  mQueue.pop_front();
  return true;
}

bool TSearchTaskThread::FinishRun() {
  std::lock_guard guard(mLock);
  if (!mStop && !mQueue.empty())
    return false;
  mRunning = false;
  return true;
}

void TSearchTaskThread::Execute() {
  for (;;) {
    TSearchTask task;
    if (TakeTask(task)) {
      Answer(task);
      continue;
    }
    {
      std::lock_guard guard(mLock);
      if (mStop) {
        mRunning = false;
        return;
      }
    }
    if (mPostSearchEnd)
      mPostSearchEnd();
    if (FinishRun())
      return;
  }
}

QList<QByteArray> TSearchTaskThread::SearchNotes(const TSearchTask &Task) {
  std::vector<int> found;
  if (!Task.NotesIDValid) {
    log(QStringLiteral("[SearchNotes] session %1: the note ids are not numbers")
            .arg(Task.SearchSession));
  } else if (auto rows = mDB.SearchNotes(Task.NotesID, Task.SearchText)) {
    found = std::move(*rows);
  }
  return SearchResultTexts(Task.SearchSession, found, qvplatform::kFinderTextMax);
}

void TSearchTaskThread::Answer(const TSearchTask &Task) {
  try {
    for (const QByteArray &text : SearchNotes(Task))
      if (mSendSearchResult)
        mSendSearchResult(text);
  } catch (const std::exception &e) {
    log(QStringLiteral("[TSearchTaskThread.Execute] session %1 failed: %2")
            .arg(Task.SearchSession)
            .arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    log(QStringLiteral("[TSearchTaskThread.Execute] session %1 failed").arg(Task.SearchSession));
  }
}
