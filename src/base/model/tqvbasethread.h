// The base of every background thread of the client.
//
// A TQVBaseThread is a platform worker thread (platform/workerthread.h) bound
// to the application.  Life of a thread object:
//
//   constructed (not running) --Start--> running Execute --returns--> finished
//        |                                                               |
//        +------ owner (or the thread registry) joins with WaitFor, -----+
//                then deletes
//
// Ideas a reader needs:
//   1. No thread frees itself.  The object is deleted by its owner or by the
//      application's thread registry (platform/threadregistry.h, which owns
//      threads handed to it), and only after Execute has ended.  A subclass
//      whose members Execute uses joins in its own destructor (or its owner
//      did); the base destructor stops and joins a thread still running as
//      the last defence and never detaches it.
//   2. Two stop flags, both atomic: Terminated (the platform's request) and
//      QVIsTerminated (the client's own).  NotifyTerminate sets both; Execute
//      decides when it looks at them.
//   3. QVSync1/QVSync2 are the only way a thread of this family touches the
//      user interface: the method runs on the UI thread while the caller
//      waits; called on the UI thread it runs at once.  A wait of the UI
//      thread for a worker (WaitFor) keeps serving those calls, so a worker
//      blocked in QVSync cannot dead-lock its joiner.  After shutdown they
//      fail at once (answer false) instead of hanging.
//   4. No exception leaves Execute: the platform thread's entry catches it.
#pragma once

#include "platform/workerthread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class TQVBaseApp;

class TQVBaseThread : public qvplatform::WorkerThread {
public:
  explicit TQVBaseThread(TQVBaseApp *App) : fApp(App) {}
  ~TQVBaseThread() override;

  TQVBaseApp *App() const { return fApp; }
  int32_t QVThreadStatus() const { return fQVThreadStatus.load(); }
  void SetQVThreadStatus(int32_t AValue) { fQVThreadStatus.store(AValue); }
  bool QVIsTerminated() const { return fQVIsTerminated.load(); }
  void SetQVIsTerminated(bool AValue) { fQVIsTerminated.store(AValue); }
  bool Terminated() const { return stopRequested(); }
  bool Finished() const { return isFinished(); }

  // Starts Execute on a new thread; false when it was started before or the
  // system refused a new thread.
  bool Start() { return start(); }
  // The same on AHost's kept thread when it is free (platform/threadhost.h).
  bool Start(qvplatform::ThreadHost &AHost) { return start(AHost); }
  // Asks the thread to stop: QVIsTerminated, then Terminated.
  virtual void NotifyTerminate();
  // The platform's stop request alone.
  void Terminate() { requestStop(); }
  // Waits until Execute has ended and joins the thread; true when it has
  // (or never started).  On the UI thread the wait serves QVSync calls.
  bool WaitFor(std::chrono::milliseconds ATimeout = std::chrono::milliseconds::max());

  // Run AMethod on the UI thread and wait for it; true when it ran.  An
  // exception of AMethod is raised again in the caller.  AThread plays no
  // part; QVSync2 exists for code that holds no thread object.
  bool QVSync1(TQVBaseThread *AThread, const std::function<void()> &AMethod);
  static bool QVSync2(TQVBaseThread *AThread, const std::function<void()> &AMethod);

protected:
  virtual void Execute() = 0;

private:
  void run() final { Execute(); }

  TQVBaseApp *fApp;
  std::atomic<int32_t> fQVThreadStatus{0};
  std::atomic<bool> fQVIsTerminated{false};
};
