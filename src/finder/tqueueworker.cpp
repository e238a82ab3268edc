// The shared start-and-stop life of the indexer workers; see tqueueworker.h.
#include "finder/tqueueworker.h"

TQueueWorker::~TQueueWorker() {
  Stop([] {});
}

void TQueueWorker::StartLocked(std::function<void()> Body) {
  if (Running || Stopping)
    return;
  if (mThread.joinable())
    mThread.join(); // the previous run has left its loop (Running is false)
  Running = true;
  mThread = std::thread(std::move(Body));
}

void TQueueWorker::Stop(const std::function<void()> &DropQueueLocked) {
  std::thread worker;
  {
    std::lock_guard guard(Lock);
    Stopping = true;
    DropQueueLocked();
    worker = std::move(mThread);
  }
  mStopSignal.notify_all();
  if (worker.joinable())
    worker.join();
}

void TQueueWorker::PauseLocked(std::unique_lock<std::mutex> &AHeld,
                               std::chrono::milliseconds Time) {
  if (Time.count() > 0)
    mStopSignal.wait_for(AHeld, Time, [this] { return Stopping; });
}
