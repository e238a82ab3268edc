// The indexer's update queue and worker; states and invariants in
// tupdatetaskthread.h.
#include "finder/tupdatetaskthread.h"

#include "base/settings/zrlogutils.h"
#include "finder/extractindextext.h"
#include "finder/tfindersearchdb.h"
#include "finder/tnotebodyfile.h"

#include <exception>
#include <vector>

namespace {

// Works off a queue of note tasks on one worker thread and groups the database writes into
// batches. Execute prefers queued tasks, then pending notes found in the database, then slices of
// the text index, and ends when all three give nothing or it is told to stop. RunTask chooses the
// batch handling for each kind of task. The batch fields have no lock and belong to the worker
// thread alone, while the queue and mFailed are guarded by mWorker.Lock because callers change
// them too.
const QString kUpdateLogSource = QStringLiteral("qvfinder.update");

void updateLog(const QString &text) {
  WriteLog(kUpdateLogSource, text);
}

} // namespace

TUpdateTaskThread::TUpdateTaskThread(TFinderSearchDB &DB, TUpdatePacing Pacing)
    : mDB(DB), mPacing(Pacing) {}

TUpdateTaskThread::~TUpdateTaskThread() {
  mWorker.Stop([this] { mQueue.clear(); });
}

void TUpdateTaskThread::QueueUpdateTask(int NoteID, int TaskKind) {
  std::lock_guard guard(mWorker.Lock);
  mQueue.push_back({TaskKind, NoteID});
  mWorker.StartLocked([this] { Execute(); });
}

void TUpdateTaskThread::ClearUpdateTasks() {
  std::lock_guard guard(mWorker.Lock);
  mQueue.clear();
  // Forgetting the failures lets the next pending scan pick those notes up again.
  mFailed.clear();
}

bool TUpdateTaskThread::IsBusy() {
  std::lock_guard guard(mWorker.Lock);
  return mWorker.Running || !mQueue.empty();
}

bool TUpdateTaskThread::QueuePendingNotes() {
  std::unordered_set<int> skip;
  {
    std::lock_guard guard(mWorker.Lock);
    // Copied so that the database scan below runs without the lock; callers who queue tasks need
    // not wait for it.
    skip = mFailed;
  }
  const std::vector<int> notes = mDB.PendingNotes(PendingScanLimit, skip);
  if (notes.empty())
    return false;
  std::lock_guard guard(mWorker.Lock);
  for (const int id : notes)
    mQueue.push_back({utkIndex, id});
  mWorker.StartLocked([this] { Execute(); });
  return true;
}

void TUpdateTaskThread::StartWorker() {
  std::lock_guard guard(mWorker.Lock);
  mWorker.StartLocked([this] { Execute(); });
}

// One slice of an upgraded database's text index, outside any batch; true
// when more remain.
bool TUpdateTaskThread::FillTextIndex() {
  CommitBatch();
  if (!mDB.FillTextIndex(TextFillRows))
    return false;
  Pause(mPacing.AfterTask);
  return true;
}

void TUpdateTaskThread::Pause(std::chrono::milliseconds Time) {
  // Without pacing this returns before it touches the lock.
  if (Time.count() <= 0)
    return;
  std::unique_lock lock(mWorker.Lock);
  mWorker.PauseLocked(lock, Time);
}

bool TUpdateTaskThread::TakeTask(TUpdateTask &Task) {
  std::lock_guard guard(mWorker.Lock);
  if (mWorker.Stopping || mQueue.empty())
    return false;
  Task = mQueue.front();
  mQueue.pop_front();
  return true;
}

// Ends the run unless a task arrived meanwhile (invariant 1).
bool TUpdateTaskThread::FinishRun() {
  // Committed before the lock is taken, so the disk write does not hold up callers. A task queued
  // meanwhile is caught by the check below.
  CommitBatch();
  std::lock_guard guard(mWorker.Lock);
  if (!mWorker.Stopping && !mQueue.empty())
    return false;
  mWorker.Running = false;
  mFailed.clear();
  return true;
}

void TUpdateTaskThread::Execute() {
  for (;;) {
    Pause(mPacing.BeforeTask);
    TUpdateTask task;
    if (!TakeTask(task)) {
      {
        std::lock_guard guard(mWorker.Lock);
        // Leaves the loop instead of returning, because the open batch must still be committed at
        // the end.
        if (mWorker.Stopping)
          break;
      }
      if (QueuePendingNotes())
        continue;
      if (FillTextIndex())
        continue;
      if (FinishRun())
        return;
      continue;
    }
    try {
      // A failing task is logged and the loop goes on, so one bad note does not hold up the tasks
      // behind it.
      RunTask(task);
    } catch (const std::exception &e) {
      updateLog(QStringLiteral("[TUpdateTaskThread.Execute] task %1 of note %2 failed: %3")
                    .arg(task.TaskKind)
                    .arg(task.NoteID)
                    .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
      updateLog(QStringLiteral("[TUpdateTaskThread.Execute] task %1 of note %2 failed")
                    .arg(task.TaskKind)
                    .arg(task.NoteID));
    }
  }
  CommitBatch();
  std::lock_guard guard(mWorker.Lock);
  mWorker.Running = false;
}

void TUpdateTaskThread::CommitBatch() {
  if (!mBatchOpen)
    return;
  mDB.CommitBatch();
  mBatchOpen = false;
  mBatchCount = 0;
}

// Opens a batch for tasks of this kind, committing one of another kind
// first; false when there is no database to write to.
bool TUpdateTaskThread::JoinBatch(int TaskKind) {
  // Two registrations followed by an index task: the registrations are committed here, then a new
  // batch is opened for indexing.
  if (mBatchOpen && mBatchKind != TaskKind)
    CommitBatch();
  if (mBatchOpen)
    return true;
  if (!mDB.BeginBatch())
    return false;
  mBatchOpen = true;
  mBatchKind = TaskKind;
  mBatchCount = 0;
  mBatchStart = std::chrono::steady_clock::now();
  return true;
}

void TUpdateTaskThread::CountIntoBatch(int Limit) {
  // The count is raised before it is compared, so with a limit of 41 the 41st registration
  // commits. The age is looked at only here, after a task: the first one to end 500 ms or more
  // after the batch began commits it.
  if (mBatchOpen &&
      (++mBatchCount >= Limit || std::chrono::steady_clock::now() - mBatchStart >= BatchTime))
    CommitBatch();
}

void TUpdateTaskThread::RunTask(const TUpdateTask &Task) {
  switch (Task.TaskKind) {
  case utkRegister:
    if (!JoinBatch(utkRegister))
      return; // no database: the registration is dropped
    mDB.RegisterNoteIndex(Task.NoteID);
    CountIntoBatch(BatchSize);
    return;
  case utkIndex:
    JoinBatch(utkIndex);
    IndexNoteContent(Task.NoteID);
    CountIntoBatch(IndexBatchSize);
    break;
  case utkClear:
    // Earlier registrations and texts are committed first, so the clearing acts on them and stands
    // outside any batch.
    CommitBatch();
    mDB.ClearNoteIndex(Task.NoteID);
    break;
  case utkIndexBuilt:
    CommitBatch();
    mDB.MarkIndexBuilt();
    QueuePendingNotes();
    break;
  default:
    return; // unknown kinds are dropped without a pause
  }
  Pause(mPacing.AfterTask);
}

bool TUpdateTaskThread::IndexNoteContent(int NoteID) {
  // Read once, so that the folder the body comes from and the Generation given to StoreNoteText
  // belong to the same location.
  const TSearchDBLocation location = mDB.CurrentLocation();
  if (location.DataFolder.isEmpty())
    return false;
  const TNoteBodyText body = ReadNoteBodyText(location.DataFolder, NoteID);
  if (body.State != TNoteBodyText::Status::Read) {
    if (body.State == TNoteBodyText::Status::Missing)
      updateLog(QStringLiteral("[IndexNoteContent] note %1 has no body file").arg(NoteID));
    else if (body.State == TNoteBodyText::Status::TooLarge)
      updateLog(
          QStringLiteral("[IndexNoteContent] note %1 skipped: %2").arg(NoteID).arg(body.Error));
    else
      updateLog(QStringLiteral("[IndexNoteContent] note %1: %2 is unreadable: %3")
                    .arg(NoteID)
                    .arg(body.FileName, body.Error));
    std::lock_guard guard(mWorker.Lock);
    // Keeps the note out of the scans of this run, whichever of the three failures it was.
    mFailed.insert(NoteID);
    return false;
  }
  // An empty body is stored as an empty text, not treated as a failure.
  const QString text = body.Html.isEmpty() ? QString() : ExtractIndexText(body.Html);
  return mDB.StoreNoteText(location.Generation, NoteID, body.FileSize, text);
}
