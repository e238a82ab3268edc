// Runs calls on the user-interface thread: the stand-in for a worker's
// Synchronize (QVSync1/QVSync2) and the carrier of window messages.
//
// The UI thread is the thread that made the dispatcher; its loop is Qt's.
// Calls from other threads go into one FIFO queue; every queued call also
// posts one Qt event, and each event runs the call at the head of the queue,
// so calls run in the order they were made, at the top of the UI loop.
//
//   invokeAndWait  on the UI thread: runs the call at once (a worker's
//                  Synchronize never waits for its own thread).
//                  Elsewhere: queues it and blocks until it has run; an
//                  exception of the call is thrown again in the caller.
//   post           queues the call and returns; nobody waits for it.
//   waitPumping    the UI thread waits for a condition and, while it waits,
//                  runs the queued calls that a thread is blocked on.  This is
//                  how the UI thread joins a worker: a worker that calls
//                  invokeAndWait while the UI thread waits for it is served,
//                  so the two never deadlock.  Posted calls are not run there;
//                  they wait for the loop, as posted messages do.
//   shutdown       after the UI loop has ended: every waiting caller is
//                  released with a failure, queued posts are dropped, and
//                  every later call fails at once instead of hanging.  It
//                  runs by itself when QCoreApplication's loop quits.
//
// Lock order: the dispatcher's mutex is never held while a call runs.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvplatform {

class UiDispatcher {
public:
  static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

  // The calling thread becomes the UI thread; it must run Qt's event loop.
  // The first dispatcher alive becomes current().
  UiDispatcher();
  ~UiDispatcher();
  UiDispatcher(const UiDispatcher &) = delete;
  UiDispatcher &operator=(const UiDispatcher &) = delete;

  // The process's dispatcher, or nullptr before one exists.
  static UiDispatcher *current();

  bool isUiThread() const;
  // False when the dispatcher is shut down; the call then did not run.
  bool post(std::function<void()> call);
  bool invokeAndWait(const std::function<void()> &call);
  // True when `done` held before the time-out.  `done` is evaluated under
  // the dispatcher's lock; whoever changes what it reads calls wake().
  bool waitPumping(const std::function<bool()> &done, std::chrono::milliseconds timeout = kForever);
  void wake();
  void shutdown();
  bool isShutDown() const;

private:
  struct Waiter;
  struct Pending {
    std::function<void()> call;
    std::shared_ptr<Waiter> waiter; // null for a posted call
  };

  bool enqueue(Pending pending);
  void pushLocked(Pending pending);
  bool pumpUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done, bool pump,
                 std::chrono::steady_clock::time_point deadline);
  void runHead();
  void execute(Pending &pending);
  bool takeWaitedCall(Pending &out);

  std::thread::id m_uiThread;
  std::unique_ptr<QObject> m_receiver; // lives on the UI thread; gets the wake-up events
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Pending> m_queue;
  bool m_shutDown = false;
  int m_blocked = 0; // threads inside invokeAndWait() or waitPumping()
};

} // namespace qvplatform
