// The task queues of one sync run.
//
// A run turns every difference between the local store and the service into
// a task record and hands it to its work threads through seven queues
// (TMainSyncData in quivet_syncplanning.h).  A queue keeps its tasks in two
// lists: waiting for a worker, and taken by a worker.
//
// Life of a task in a queue:
//
//   AddTask --> waiting --CheckOut*--> taken --RemoveTask--> freed
//                                        |
//                                        +--TakeOutTask--> handed to the
//                                           caller (moved to another queue)
//
// Invariants:
//   1. The queue owns every record in either list; a record leaves only
//      through RemoveTask, TakeOutTask or the queue's destruction.
//   2. TotalTaskCount is the number of records in both lists and
//      WaitHandleTaskCount the number waiting.  Both are atomics so that the
//      run and the workers may read them without the lock as a cheap test;
//      they are written only under the lock.
//   3. Every operation holds the queue's own lock for its whole length and
//      calls nothing outside the queue while holding it, so no lock order
//      between queues exists.
//   4. A task taken by a worker must leave the queue on every path, or the
//      run's end condition (no task counted) never holds.  Workers hold a
//      taken task through TTaskLease, which removes it when the worker's
//      step ends in any way, an exception included.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace qvplatform {
class TickClock;
}

// A zero-filled task of type ATaskType, status taskNew.
std::unique_ptr<TQVSyncTaskInfo> MakeSyncTask(TSyncTaskType ATaskType);

// Up to five tasks checked out at once (note downloads go five per request).
struct TBatchSyncTask {
  TObjectType ObjType = objUnknown;
  std::array<PQVSyncTaskInfo, 5> Tasks{};
};

class TTaskList {
public:
  // AClock gives RunBeginTick at check-out; it outlives the queue.
  explicit TTaskList(const qvplatform::TickClock &AClock);
  ~TTaskList();
  TTaskList(const TTaskList &) = delete;
  TTaskList &operator=(const TTaskList &) = delete;

  int32_t WaitHandleTaskCount() const { return fWaitHandleTaskCount.load(); }
  int32_t TotalTaskCount() const { return fTotalTaskCount.load(); }

  // Appends to the waiting list; returns the record, still owned here.
  PQVSyncTaskInfo AddTask(std::unique_ptr<TQVSyncTaskInfo> ASyncTask);
  // Frees the task when it is in either list and sets ASyncTask to nullptr;
  // a task in neither list is left alone.
  void RemoveTask(PQVSyncTaskInfo &ASyncTask);
  // Takes the task out of either list without freeing it; nullptr when it
  // is in neither.
  std::unique_ptr<TQVSyncTaskInfo> TakeOutTask(PQVSyncTaskInfo ASyncTask);
  // The oldest waiting task, moved to the taken list with WorkThread,
  // RunBeginTick and TaskRunCount set; nullptr when none waits.
  PQVSyncTaskInfo CheckOutProcessTask(TQVBaseSyncThread *AWorkThread);
  // Fills the five entries in order with check-outs (nullptr where none
  // waits); true when at least one task was taken.
  bool CheckOutBatchProcessTask(TQVBaseSyncThread *AWorkThread, TBatchSyncTask &ABatch);

private:
  using TaskDeque = std::deque<std::unique_ptr<TQVSyncTaskInfo>>;

  PQVSyncTaskInfo CheckOutLocked(TQVBaseSyncThread *AWorkThread);
  std::unique_ptr<TQVSyncTaskInfo> TakeOutLocked(PQVSyncTaskInfo ASyncTask);

  const qvplatform::TickClock &fClock;
  std::mutex fHandleTaskObjLock;
  TaskDeque fWaitHandleTaskObjList;
  TaskDeque fHandleTaskObjList;
  std::atomic<int32_t> fWaitHandleTaskCount{0};
  std::atomic<int32_t> fTotalTaskCount{0};
};

// A task a worker has taken.  When the lease ends, the task is removed from
// its queue and freed, unless it was handed over with Release or TakeOut.
class TTaskLease {
public:
  TTaskLease(TTaskList &AList, PQVSyncTaskInfo ATask) : fList(&AList), fTask(ATask) {}
  ~TTaskLease();
  TTaskLease(const TTaskLease &) = delete;
  TTaskLease &operator=(const TTaskLease &) = delete;

  PQVSyncTaskInfo Task() const { return fTask; }
  // Takes the task out of its queue for another queue; the lease is empty.
  std::unique_ptr<TQVSyncTaskInfo> TakeOut();

private:
  TTaskList *fList;
  PQVSyncTaskInfo fTask;
};
