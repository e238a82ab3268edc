// The task queues of one sync run (see quivet_tasklist.h).
#include "sync/quivet_tasklist.h"

#include "platform/tickclock.h"

#include <algorithm>

// Queue operations move ownership of task records between two deques and keep two counters in step
// with them. A record enters at the back of the waiting deque, moves to the taken deque at
// check-out, and leaves through one shared removal routine. The public methods take the lock, and
// the Locked helpers rely on their caller holding it. A lease ties a checked-out record to a
// scope, so its queue must outlive it.
std::unique_ptr<TQVSyncTaskInfo> MakeSyncTask(TSyncTaskType ATaskType) {
  auto task = std::make_unique<TQVSyncTaskInfo>();
  task->TaskType = ATaskType;
  task->TaskStatus = taskNew;
  return task;
}

TTaskList::TTaskList(const qvplatform::TickClock &AClock) : fClock(AClock) {}

TTaskList::~TTaskList() = default;

PQVSyncTaskInfo TTaskList::AddTask(std::unique_ptr<TQVSyncTaskInfo> ASyncTask) {
  if (!ASyncTask)
    return nullptr;
  std::lock_guard<std::mutex> lock(fHandleTaskObjLock);
  PQVSyncTaskInfo task = ASyncTask.get();
  fWaitHandleTaskObjList.push_back(std::move(ASyncTask));
  ++fTotalTaskCount;
  ++fWaitHandleTaskCount;
  return task;
}

void TTaskList::RemoveTask(PQVSyncTaskInfo &ASyncTask) {
  // Declared outside the locked block, so the record is destroyed only after the lock is released.
  std::unique_ptr<TQVSyncTaskInfo> removed;
  {
    std::lock_guard<std::mutex> lock(fHandleTaskObjLock);
    removed = TakeOutLocked(ASyncTask);
  }
  if (removed)
    ASyncTask = nullptr;
}

std::unique_ptr<TQVSyncTaskInfo> TTaskList::TakeOutTask(PQVSyncTaskInfo ASyncTask) {
  std::lock_guard<std::mutex> lock(fHandleTaskObjLock);
  return TakeOutLocked(ASyncTask);
}

std::unique_ptr<TQVSyncTaskInfo> TTaskList::TakeOutLocked(PQVSyncTaskInfo ASyncTask) {
  if (!ASyncTask)
    return nullptr;
  // Compares addresses without reading through ASyncTask, so a pointer no longer in the queue
  // simply finds nothing.
  const auto same = [ASyncTask](const auto &AEntry) { return AEntry.get() == ASyncTask; };
  auto taken = std::find_if(fHandleTaskObjList.begin(), fHandleTaskObjList.end(), same);
  if (taken != fHandleTaskObjList.end()) {
    std::unique_ptr<TQVSyncTaskInfo> task = std::move(*taken);
    fHandleTaskObjList.erase(taken);
    --fTotalTaskCount;
    return task;
  }
  auto waiting = std::find_if(fWaitHandleTaskObjList.begin(), fWaitHandleTaskObjList.end(), same);
  if (waiting == fWaitHandleTaskObjList.end())
    return nullptr;
  std::unique_ptr<TQVSyncTaskInfo> task = std::move(*waiting);
  fWaitHandleTaskObjList.erase(waiting);
  --fTotalTaskCount;
  // Only this branch lowers the waiting count; for a taken task, check-out already did.
  --fWaitHandleTaskCount;
  return task;
}

PQVSyncTaskInfo TTaskList::CheckOutProcessTask(TQVBaseSyncThread *AWorkThread) {
  std::lock_guard<std::mutex> lock(fHandleTaskObjLock);
  return CheckOutLocked(AWorkThread);
}

bool TTaskList::CheckOutBatchProcessTask(TQVBaseSyncThread *AWorkThread, TBatchSyncTask &ABatch) {
  std::lock_guard<std::mutex> lock(fHandleTaskObjLock);
  bool any = false;
  for (PQVSyncTaskInfo &entry : ABatch.Tasks) {
    // With three tasks waiting, entries 0 to 2 are filled and 3 and 4 become nullptr, overwriting
    // old values.
    entry = CheckOutLocked(AWorkThread);
    any = any || entry;
  }
  return any;
}

PQVSyncTaskInfo TTaskList::CheckOutLocked(TQVBaseSyncThread *AWorkThread) {
  if (fWaitHandleTaskObjList.empty())
    return nullptr;
  std::unique_ptr<TQVSyncTaskInfo> task = std::move(fWaitHandleTaskObjList.front());
  fWaitHandleTaskObjList.pop_front();
  task->WorkThread = AWorkThread;
  task->RunBeginTick = fClock.now();
  ++task->TaskRunCount;
  PQVSyncTaskInfo result = task.get();
  fHandleTaskObjList.push_back(std::move(task));
  // The total stays unchanged, so a task in progress still counts as work.
  --fWaitHandleTaskCount;
  return result;
}

TTaskLease::~TTaskLease() {
  if (fTask)
    fList->RemoveTask(fTask);
}

std::unique_ptr<TQVSyncTaskInfo> TTaskLease::TakeOut() {
  PQVSyncTaskInfo task = fTask;
  // Cleared first, so the destructor won't remove a task that now belongs to the caller.
  fTask = nullptr;
  return fList->TakeOutTask(task);
}
