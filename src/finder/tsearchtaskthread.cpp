// The indexer's search queue and worker; see tsearchtaskthread.h.
#include "finder/tsearchtaskthread.h"

#include "base/settings/zrlogutils.h"
#include "finder/tfindersearchdb.h"
#include "platform/ipcmessages.h"

#include <exception>

namespace {

// Turns request texts into queued tasks and answers them one at a time on a worker thread that is
// started on demand. The calling thread only parses and appends; Execute takes tasks from the
// front, and Answer streams each result text to the send callback while the search is still
// running. The queue and the worker's flags are shared under mWorker.Lock, but the callbacks run
// without it.
const QString kSearchLogSource = QStringLiteral("qvfinder.search");

void searchLog(const QString &text) {
  WriteLog(kSearchLogSource, text);
}

} // namespace

TSearchTaskThread::TSearchTaskThread(TFinderSearchDB &DB, TSendText SendSearchText,
                                     TNotice EndSearchAnswer, TNotice PostSearchEnd,
                                     std::chrono::milliseconds BeforeTask)
    : mDB(DB), mSendSearchText(std::move(SendSearchText)),
      mEndSearchAnswer(std::move(EndSearchAnswer)), mPostSearchEnd(std::move(PostSearchEnd)),
      mBeforeTask(BeforeTask) {}

TSearchTaskThread::~TSearchTaskThread() {
  mWorker.Stop([this] { mQueue.clear(); });
}

bool TSearchTaskThread::QueueSearchRequest(const QByteArray &Text) {
  std::optional<TSearchTask> task = ParseSearchRequest(Text);
  if (!task) {
    searchLog(QStringLiteral("[QueueSearchRequest] ignored a request without \";\""));
    return false;
  }
  // The text is parsed before the lock is taken. The push and the start share one locked section,
  // so FinishRun either sees the new task or has already cleared Running.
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
  // Tested after the pause, so the decision rests on the state at the moment of taking. False
  // means stopping or empty; Execute finds out which.
  if (mWorker.Stopping || mQueue.empty())
    return false;
  Task = std::move(mQueue.front());
  mQueue.pop_front();
  return true;
}

bool TSearchTaskThread::FinishRun() {
  std::lock_guard guard(mWorker.Lock);
  // A request queued while mPostSearchEnd ran gives false here, and Execute goes round to answer
  // it.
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
      // A stopping worker leaves without the end notice.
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

void TSearchTaskThread::WriteAnswer(const TSearchTask &Task, const TSendText &Text) {
  TSearchAnswerWriter writer(Task.SearchSession, qvplatform::kFinderTextMax, Text);
  // Invalid ids skip the search, and Finish alone then writes the answer: "7;1,x;abc" is answered
  // with "7;0".
  if (!Task.NotesIDValid)
    searchLog(QStringLiteral("[SearchNotes] session %1: the note ids are not numbers")
                  .arg(Task.SearchSession));
  else
    mDB.SearchNotes(Task.NotesID, Task.SearchText, [&writer](int note) { writer.Add(note); });
  writer.Finish();
}

QList<QByteArray> TSearchTaskThread::SearchNotes(const TSearchTask &Task) {
  QList<QByteArray> texts;
  WriteAnswer(Task, [&texts](const QByteArray &text) { texts.append(text); });
  return texts;
}

// The answer's end is told even when making it failed part way, so that
// what was handed on is delivered.
void TSearchTaskThread::Answer(const TSearchTask &Task) {
  // An exception must not leave Execute, or Running would stay set and later requests would wait
  // unanswered.
  try {
    if (mSendSearchText)
      WriteAnswer(Task, mSendSearchText);
  } catch (const std::exception &e) {
    searchLog(QStringLiteral("[TSearchTaskThread.Execute] session %1 failed: %2")
                  .arg(Task.SearchSession)
                  .arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    searchLog(
        QStringLiteral("[TSearchTaskThread.Execute] session %1 failed").arg(Task.SearchSession));
  }
  if (mEndSearchAnswer)
    mEndSearchAnswer();
}
