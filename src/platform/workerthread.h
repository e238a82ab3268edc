// A background thread that its owner stops and joins; it never frees itself.
//
// Life of a thread:
//
//   created --start()--> running --run() returns--> finished --join()--> joined
//                           |
//                     requestStop() only sets the stop flag; run() reads
//                     stopRequested() and ends by itself.
//
// run() is the derived class's work.  No exception leaves it: one that does
// is caught at the thread's entry and its text kept in failure().
//
// A thread started on a ThreadHost (threadhost.h) runs on the host's kept
// thread instead of a new one; joining it waits until the host let go of
// it.  The host must outlive the thread object.
//
// The UI thread joins with joinPumping(), which serves the worker's
// UiDispatcher::invokeAndWait() calls while it waits (see uidispatcher.h);
// a plain join() there would deadlock with a worker that synchronises.
//
// A derived class must be joined before its own members go, so its
// destructor calls stopAndJoin() (or its owner did); the base destructor
// joins too, but by then the derived part is gone.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qvplatform {

class ThreadHost;
class UiDispatcher;

class WorkerThread {
public:
  WorkerThread();
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread &) = delete;
  WorkerThread &operator=(const WorkerThread &) = delete;

  // False when already started or the system refused a new thread.
  bool start();
  // On AHost's thread when it has no job in hand, else as start().
  bool start(ThreadHost &AHost);
  void requestStop() { m_stopRequested = true; }
  bool stopRequested() const { return m_stopRequested; }
  bool isFinished() const { return m_finished; }
  // Blocks until run() has returned; nothing when never started.
  void join();
  // Joins while serving the dispatcher's waiting calls when called on the UI
  // thread; false when the thread is still running after the time-out.
  bool joinPumping(UiDispatcher &ui,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
  void stopAndJoin();
  // What escaped run(), empty when nothing did.
  QString failure() const;
  // Called on the worker thread once run() has returned.
  void setFinishedCallback(std::function<void()> callback);

protected:
  virtual void run() = 0;

private:
  void entry();
  bool started() const { return m_thread.joinable() || m_host; }

  std::thread m_thread;
  ThreadHost *m_host = nullptr; // the host that runs this thread, until it is joined
  uint64_t m_hostTicket = 0;
  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_finished{false};
  mutable std::mutex m_mutex;
  UiDispatcher *m_waker = nullptr; // set while a joinPumping() waits
  std::function<void()> m_finishedCallback;
  QString m_failure;
};

} // namespace qvplatform
