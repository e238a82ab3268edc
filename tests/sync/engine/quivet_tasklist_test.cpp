// The run's task queues: FIFO check-out, batch check-out, counts across
// check-out, removal and hand-over, the lease that removes a task on every
// exit, and many workers draining one queue.
#include "sync/quivet_tasklist.h"

#include "platform/tickclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Gives a constant time, so the tick a check-out stamps on a task can be compared exactly with
// 777.
class FixedClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return 777; }
};

// The queue owns the record; the pointer returned is only borrowed and dangles once the task is
// removed or its queue destroyed.
PQVSyncTaskInfo AddNumbered(TTaskList &AList, int32_t AId) {
  auto task = MakeSyncTask(taskCreateLocalNote);
  task->SyncObjID = AId;
  return AList.AddTask(std::move(task));
}

TEST(TaskList, CheckOutIsFirstInFirstOutAndCountsFollow) {
  FixedClock clock;
  TTaskList list(clock);
  EXPECT_EQ(list.CheckOutProcessTask(nullptr), nullptr);
  for (int32_t id = 1; id <= 3; ++id)
    AddNumbered(list, id);
  EXPECT_EQ(list.WaitHandleTaskCount(), 3);
  EXPECT_EQ(list.TotalTaskCount(), 3);

  // A check-out lowers the waiting count but not the total: 3 and 3 become 2 and 3. The total
  // falls only when the task is removed.
  PQVSyncTaskInfo first = list.CheckOutProcessTask(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SyncObjID, 1);
  EXPECT_EQ(first->RunBeginTick, 777u);
  EXPECT_EQ(first->TaskRunCount, 1);
  EXPECT_EQ(first->TaskStatus, taskNew) << "the status is the worker's to write";
  EXPECT_EQ(list.WaitHandleTaskCount(), 2);
  EXPECT_EQ(list.TotalTaskCount(), 3);

  // The pointer is taken by reference and nulled, so the caller is not left with a dangling one.
  list.RemoveTask(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(list.TotalTaskCount(), 2);
  EXPECT_EQ(list.CheckOutProcessTask(nullptr)->SyncObjID, 2);
}

TEST(TaskList, BatchFillsInQueueOrderAndNullsTheRest) {
  FixedClock clock;
  TTaskList list(clock);
  TBatchSyncTask batch;
  // False on an empty queue is what ends the worker loop in the last test.
  EXPECT_FALSE(list.CheckOutBatchProcessTask(nullptr, batch));
  for (int32_t id = 1; id <= 3; ++id)
    AddNumbered(list, id);
  ASSERT_TRUE(list.CheckOutBatchProcessTask(nullptr, batch));
  EXPECT_EQ(batch.Tasks[0]->SyncObjID, 1);
  EXPECT_EQ(batch.Tasks[1]->SyncObjID, 2);
  EXPECT_EQ(batch.Tasks[2]->SyncObjID, 3);
  EXPECT_EQ(batch.Tasks[3], nullptr);
  EXPECT_EQ(batch.Tasks[4], nullptr);
  EXPECT_EQ(list.WaitHandleTaskCount(), 0);
  EXPECT_EQ(list.TotalTaskCount(), 3);
}

TEST(TaskList, HandOverKeepsTheRecordAndUnknownTasksAreLeftAlone) {
  FixedClock clock;
  TTaskList from(clock);
  TTaskList to(clock);
  PQVSyncTaskInfo waiting = AddNumbered(from, 5);
  // Ownership leaves the queue while the record keeps its address. The task was still waiting, so
  // both counts drop to 0.
  std::unique_ptr<TQVSyncTaskInfo> moved = from.TakeOutTask(waiting);
  ASSERT_EQ(moved.get(), waiting);
  EXPECT_EQ(from.TotalTaskCount(), 0);
  EXPECT_EQ(from.WaitHandleTaskCount(), 0);
  to.AddTask(std::move(moved));

  // A copy is passed because a successful removal would null it; waiting is still needed for the
  // last check.
  PQVSyncTaskInfo stranger = waiting;
  from.RemoveTask(stranger);
  EXPECT_EQ(stranger, waiting) << "a task of another queue is not touched";
  EXPECT_EQ(to.TotalTaskCount(), 1);
  EXPECT_EQ(to.CheckOutProcessTask(nullptr), waiting);
}

TEST(TaskList, LeaseRemovesTheTaskOnEveryExit) {
  FixedClock clock;
  TTaskList list(clock);
  AddNumbered(list, 1);
  AddNumbered(list, 2);
  try {
    // Unwinding destroys the lease before the handler is entered, which takes the total from 2 to
    // 1.
    TTaskLease lease(list, list.CheckOutProcessTask(nullptr));
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(list.TotalTaskCount(), 1) << "a failed step does not keep the run alive";

  TTaskList other(clock);
  {
    TTaskLease lease(list, list.CheckOutProcessTask(nullptr));
    // TakeOut leaves the lease nothing to remove, so the task lives on in the other queue when the
    // scope ends.
    other.AddTask(lease.TakeOut());
  }
  EXPECT_EQ(list.TotalTaskCount(), 0);
  EXPECT_EQ(other.TotalTaskCount(), 1);
}

// A task's text shares the marker's buffer while the task lives: the
// marker holds its buffer alone again once the task is freed.
TEST(TaskList, DestroyingAQueueWithTasksFreesThem) {
  FixedClock clock;
  auto list = std::make_unique<TTaskList>(clock);
  // Built at run time so each marker has a counted heap buffer; a literal's static data has no
  // count for isDetached() to tell by.
  const std::vector<QString> markers = {QString::number(1001), QString::number(1002)};
  for (const QString &marker : markers)
    AddNumbered(*list, 1)->QuivetRemoteID = marker;
  // One task is now checked out and one still waiting, so the destructor is tried on both.
  list->CheckOutProcessTask(nullptr);
  for (const QString &marker : markers)
    ASSERT_FALSE(marker.isDetached()) << "the task holds the marker's text";
  list.reset();
  for (const QString &marker : markers)
    EXPECT_TRUE(marker.isDetached()) << "a task outlived its queue";
}

TEST(TaskList, ManyWorkersTakeEveryTaskExactlyOnce) {
  FixedClock clock;
  TTaskList list(clock);
  constexpr int kTasks = 2000;
  for (int32_t id = 0; id < kTasks; ++id)
    AddNumbered(list, id);
  std::vector<std::atomic<int>> seen(kTasks);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      TBatchSyncTask batch;
      // All tasks are queued before the threads start, so an empty queue means the work is done.
      while (list.CheckOutBatchProcessTask(nullptr, batch)) {
        for (PQVSyncTaskInfo task : batch.Tasks) {
          if (!task)
            continue;
          // The lease ends with each pass and removes the task, so the id must be read while it
          // lives.
          TTaskLease lease(list, task);
          ++seen[task->SyncObjID];
        }
      }
    });
  }
  for (std::thread &worker : workers)
    worker.join();
  EXPECT_EQ(list.TotalTaskCount(), 0);
  for (int id = 0; id < kTasks; ++id)
    ASSERT_EQ(seen[id].load(), 1) << id;
}

} // namespace
