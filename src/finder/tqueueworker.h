// The start-and-stop life of an indexer worker thread, shared by the update
// and the search queue.
//
// The owner keeps its queue under Lock, beside the two flags here.  Running
// says a worker thread is in its loop; Stopping says the owner is going
// away.  Every addition to the queue calls StartLocked under the same lock,
// and a worker clears Running under that lock when it decides to end, so a
// task added while the worker ends always finds a worker.  Stop sets
// Stopping, lets the owner drop its queue, wakes a pausing worker and joins
// it; after Stop no worker starts again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TQueueWorker {
public:
  TQueueWorker() = default;
  ~TQueueWorker();
  TQueueWorker(const TQueueWorker &) = delete;
  TQueueWorker &operator=(const TQueueWorker &) = delete;

  // Starts Body on a new thread unless a worker runs or the owner stops;
  // the caller holds Lock.
  void StartLocked(std::function<void()> Body);
  // Stops and joins the worker; DropQueueLocked runs under Lock.
  void Stop(const std::function<void()> &DropQueueLocked);
  // Waits Time, or less when Stop is called; AHeld holds Lock.
  void PauseLocked(std::unique_lock<std::mutex> &AHeld, std::chrono::milliseconds Time);

  std::mutex Lock; // guards the flags below and the owner's queue
  bool Running = false;
  bool Stopping = false;

private:
  std::condition_variable mStopSignal;
  std::thread mThread;
};
