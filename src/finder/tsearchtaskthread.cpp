// The indexer's search queue and worker; see tsearchtaskthread.h.
#include "finder/tsearchtaskthread.h"

#include "base/settings/zrlogutils.h"
#include "finder/tfindersearchdb.h"
#include "platform/ipcmessages.h"

#include <exception>

namespace {

const QString kSearchLogSource = QStringLiteral("qvfinder.search");

void searchLog(const QString &text) {
  WriteLog(kSearchLogSource, text);
}

} // namespace

TSearchTaskThread::TSearchTaskThread(TFinderSearchDB &DB, TSendResult SendSearchResult,
                                     TSearchEnd PostSearchEnd, std::chrono::milliseconds BeforeTask)
    : mDB(DB), mSendSearchResult(std::move(SendSearchResult)),
      mPostSearchEnd(std::move(PostSearchEnd)), mBeforeTask(BeforeTask) {}

TSearchTaskThread::~TSearchTaskThread() {
  mWorker.Stop([this] { mQueue.clear(); });
}

bool TSearchTaskThread::QueueSearchRequest(const QByteArray &Text) {
  std::optional<TSearchTask> task = ParseSearchRequest(Text);
  if (!task) {
    searchLog(QStringLiteral("[QueueSearchRequest] ignored a request without \";\""));
    return false;
  }
  std::lock_guard guard(mWorker.Lock);
  mQueue.push_back(std::move(*task));
  mWorker.StartLocked([this] { Execute(); });
  return true;
}

void TSearchTaskThread::ClearSearchTasks() {
  std::lock_guard guard(mWorker.Lock);
  mQueue.clear();
}

bool TSearchTaskThread::TakeTask(TSearchTask &Task) {
  std::unique_lock lock(mWorker.Lock);
  mWorker.PauseLocked(lock, mBeforeTask);
  if (mWorker.Stopping || mQueue.empty())
    return false;
  Task = std::move(mQueue.front());
  mQueue.pop_front();
  return true;
}

bool TSearchTaskThread::FinishRun() {
  std::lock_guard guard(mWorker.Lock);
  if (!mWorker.Stopping && !mQueue.empty())
    return false;
  mWorker.Running = false;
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
      std::lock_guard guard(mWorker.Lock);
      if (mWorker.Stopping) {
        mWorker.Running = false;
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
    searchLog(QStringLiteral("[SearchNotes] session %1: the note ids are not numbers")
                  .arg(Task.SearchSession));
  } else if (auto rows = mDB.SearchNotes(Task.NotesID, Task.SearchText)) {
    found = std::move(*rows);
  }
  return SearchResultTexts(Task.SearchSession, found, qvplatform::kFinderTextMax);
}

void TSearchTaskThread::Answer(const TSearchTask &Task) {
  try {
    if (mSendSearchResult)
      mSendSearchResult(SearchNotes(Task));
  } catch (const std::exception &e) {
    searchLog(QStringLiteral("[TSearchTaskThread.Execute] session %1 failed: %2")
                  .arg(Task.SearchSession)
                  .arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    searchLog(
        QStringLiteral("[TSearchTaskThread.Execute] session %1 failed").arg(Task.SearchSession));
  }
}
