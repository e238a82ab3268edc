// The update queue of the indexer and the worker thread that empties it.
//
// Tasks (first in, first out): 1 register a note, 2 index a note's body,
// 3 clear a note's text, 4 mark the index as built (then scan for pending
// notes); any other kind is dropped.
//
// Worker states:
//
//     idle --QueueUpdateTask/QueuePendingNotes--> running
//     running --queue empty, pending scan finds nothing, queue still empty--> idle
//
// The end decision and the running flag change under the queue's lock, and
// every addition that finds the worker idle starts it, so a task added while
// the worker is ending is never left without a worker (invariant 1).
//
// Transactions.  Every commit syncs the disk, so the worker writes a run of
// tasks of one kind in one transaction (a batch): up to 41 registrations,
// or up to 200 indexed notes, and never for longer than 0.5 s.  The batch
// stays open while the queue is drained and refilled by the pending scan; a
// task of another kind, a full or old batch, and the worker's end commit it.
// Searches share the connection, so they already see the open batch.  A
// crash loses at most the open batch: its notes are still pending at the
// next start and are indexed again.
//
// The pending scan queues up to four registered notes whose text is still
// missing.  A note whose file is missing or unreadable stays pending (it is
// retried later), so within one run of the worker it is remembered and left
// out of further scans; otherwise the worker would queue the same notes for
// ever (invariant 2).  The memory is cleared when the worker ends.
//
// Text index.  When the queue is empty and the pending scan finds nothing,
// the worker adds the next slice of an upgraded database's rows to the
// trigram index (tfindersearchdb.h), one transaction of TextFillRows rows at
// a time with a pause after each, and goes on until none remain; queued
// tasks come first.
//
// Pacing: a pause before each task and after each task of kinds 2-4 keeps
// the indexer from crowding the client's disk work; benchmarks turn it off.
#pragma once

#include "finder/tqueueworker.h"

#include <chrono>
#include <deque>
#include <unordered_set>

class TFinderSearchDB;

enum TUpdateTaskKind : int {
  utkRegister = 1,
  utkIndex = 2,
  utkClear = 3,
  utkIndexBuilt = 4,
};

struct TUpdateTask {
  int TaskKind = 0;
  int NoteID = 0;
};

struct TUpdatePacing {
  std::chrono::milliseconds BeforeTask{1};
  std::chrono::milliseconds AfterTask{10};
};

class TUpdateTaskThread {
public:
  static constexpr int BatchSize = 41;       // registrations per transaction
  static constexpr int IndexBatchSize = 200; // indexed notes per transaction
  static constexpr std::chrono::milliseconds BatchTime{500};
  static constexpr int PendingScanLimit = 4;
  static constexpr int TextFillRows = 500; // rows per slice of the text index

  explicit TUpdateTaskThread(TFinderSearchDB &DB, TUpdatePacing Pacing = {});
  // Stops the worker after its current task and waits for it.
  ~TUpdateTaskThread();
  TUpdateTaskThread(const TUpdateTaskThread &) = delete;
  TUpdateTaskThread &operator=(const TUpdateTaskThread &) = delete;

  void QueueUpdateTask(int NoteID, int TaskKind);
  void ClearUpdateTasks();
  // Queues pending notes as index tasks; true when it found any.
  bool QueuePendingNotes();
  // Starts the worker (when idle) for the work it finds itself: pending
  // notes and the text index.
  void StartWorker();

  // True while the queue holds tasks or the worker runs (for tests and
  // benchmarks that wait for the queue to drain).
  bool IsBusy();

  // Index one note now, on the calling thread; false when its body was
  // missing or unreadable or the text could not be stored.
  bool IndexNoteContent(int NoteID);

private:
  void Execute();
  bool TakeTask(TUpdateTask &Task);
  bool FinishRun();
  bool FillTextIndex();
  void RunTask(const TUpdateTask &Task);
  bool JoinBatch(int TaskKind);
  void CountIntoBatch(int Limit);
  void CommitBatch();
  void Pause(std::chrono::milliseconds Time);

  TFinderSearchDB &mDB;
  const TUpdatePacing mPacing;
  TQueueWorker mWorker; // its Lock guards the queue and mFailed
  std::deque<TUpdateTask> mQueue;
  std::unordered_set<int> mFailed;
  // The open batch; worker thread only.
  bool mBatchOpen = false;
  int mBatchKind = 0;
  int mBatchCount = 0;
  std::chrono::steady_clock::time_point mBatchStart;
};
