// The base of every background thread of the client.
//
// A TQVBaseThread object owns one std::thread.  Life of a thread object:
//
//   constructed (not running) --Start--> running Execute --returns--> finished
//        |                                                               |
//        +---------------- owner joins (WaitFor), then deletes ----------+
//
// Ideas a reader needs:
//   1. No thread frees itself.  The object is deleted by its owner or by the
//      application's thread registry, and only after WaitFor has seen
//      Execute end; the destructor of a subclass runs before this base's, so
//      a thread still running at deletion would use freed members.  The base
//      destructor therefore stops and joins a thread that is still running,
//      as a last defence, and never detaches it.
//   2. Two stop flags, both atomic: Terminated (the platform's request) and
//      QVIsTerminated (the client's own).  NotifyTerminate sets both; Execute
//      decides when it looks at them.
//   3. QVSync1/QVSync2 are the only way a thread of this family touches the
//      user interface: the method runs on the UI thread while the caller
//      waits; called on the UI thread it runs at once.  A wait of the UI
//      thread for a worker (WaitFor) keeps serving those calls, so a worker
//      blocked in QVSync cannot dead-lock its joiner.  After shutdown they
//      fail at once (answer false) instead of hanging.
//   4. No exception leaves Execute: the entry catches it and logs it.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TQVBaseApp;

class TQVBaseThread {
public:
  explicit TQVBaseThread(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseThread();
  TQVBaseThread(const TQVBaseThread &) = delete;
  TQVBaseThread &operator=(const TQVBaseThread &) = delete;

  TQVBaseApp *App() const { return fApp; }
  int32_t QVThreadStatus() const { return fQVThreadStatus.load(); }
  void SetQVThreadStatus(int32_t AValue) { fQVThreadStatus.store(AValue); }
  bool QVIsTerminated() const { return fQVIsTerminated.load(); }
  void SetQVIsTerminated(bool AValue) { fQVIsTerminated.store(AValue); }
  bool Terminated() const { return fTerminated.load(); }
  bool Started() const { return fStarted.load(); }
  bool Finished() const { return fFinished.load(); }

  // Starts Execute on a new thread; false when it was started before or the
  // system refused a new thread.
  bool Start();
  // Asks the thread to stop: QVIsTerminated, then Terminated.
  virtual void NotifyTerminate();
  // The platform's stop request alone.
  void Terminate() { fTerminated.store(true); }
  // Waits until Execute has ended and joins the thread; true when it has
  // (or never started).  On the UI thread the wait serves QVSync calls.
  bool WaitFor(std::chrono::milliseconds ATimeout = std::chrono::milliseconds::max());

  // Runs AMethod on the UI thread and waits for it; AThread plays no part.
  bool QVSync1(TQVBaseThread *AThread, const std::function<void()> &AMethod);
  static bool QVSync2(TQVBaseThread *AThread, const std::function<void()> &AMethod);

protected:
  virtual void Execute() = 0;

private:
  void Entry();
  void Join();

  TQVBaseApp *fApp;
  std::atomic<int32_t> fQVThreadStatus{0};
  std::atomic<bool> fQVIsTerminated{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fFinished{false};
  std::mutex fJoinLock;
  std::thread fThread;
};
