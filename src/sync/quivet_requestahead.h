// A work thread's helper that makes one request at a time while the work
// thread files the reply before it.
//
// The helper's thread is started on the first job and kept for the work
// thread's life: a run of thousands of requests would otherwise start and
// end a thread for each, and every thread's stack is mapped, faulted in and
// given back to the system, which stops every core of the process for a
// moment.  Run hands over one job; Wait returns once it ended (an exception
// of the job is raised again there).  The owner calls Wait before it hands
// over the next job and before it touches what the job uses.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TRequestAhead {
public:
  TRequestAhead() = default;
  // Waits for the job and joins the thread.
  ~TRequestAhead();
  TRequestAhead(const TRequestAhead &) = delete;
  TRequestAhead &operator=(const TRequestAhead &) = delete;

  // Starts AJob on the helper; false, with AJob not run, when the system
  // refused the thread.  No job may be running (Wait first).
  bool Run(std::function<void()> AJob);
  // Until the job handed over last ended; at once when none was.
  void Wait();

private:
  void Loop();

  std::mutex fLock;
  std::condition_variable fChanged;
  std::function<void()> fJob; // the job to run, under fLock
  bool fBusy = false;         // a job was handed over and has not ended
  bool fStopping = false;
  std::exception_ptr fError; // what the last job raised
  std::thread fThread;
};
