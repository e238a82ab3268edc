// A thread kept between the jobs it runs one after another.
//
// A new thread does not run at once on a loaded machine: the scheduler puts
// it behind the threads already waiting for a core, which costs it a
// millisecond or more, while a thread that wakes from a wait is let on
// almost at once.  An owner that starts a short job again and again (a sync
// run after each change of a note) keeps a host and hands it each job: the
// job then starts with a wake-up instead of a thread's creation.
//
// Ideas a reader needs:
//   1. One job at a time: TryRun refuses a job while the one in hand has
//      not returned, and the caller then makes a thread of its own.
//   2. A job is known by the ticket TryRun gave; WaitDone(ticket) returns
//      once that job has returned and the host has let go of it, so the
//      owner of what the job used may free it then.
//   3. The host's thread is made with the first job and ends with the host:
//      its destructor waits for the job in hand, then joins.  A host outlives
//      the owners of its jobs.
//   4. A batch host's thread is a batch thread of the system's scheduler
//      (SCHED_BATCH): waking it never takes the core of the thread that woke
//      it, which otherwise may wait as long as the job runs.  For work that
//      runs beside a thread on the critical path (local reads while the
//      caller talks to a server); a thread that is the critical path itself
//      is hosted as a normal one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qvplatform {

class ThreadHost {
public:
  enum class Scheduling { Normal, Batch }; // idea 4

  explicit ThreadHost(Scheduling AScheduling = Scheduling::Normal) : fScheduling(AScheduling) {}
  ~ThreadHost();
  ThreadHost(const ThreadHost &) = delete;
  ThreadHost &operator=(const ThreadHost &) = delete;

  // Starts AJob on the host's thread and sets ATicket; false when a job is
  // in hand or the system refused the thread.  AJob raises nothing.
  bool TryRun(std::function<void()> AJob, uint64_t &ATicket);
  // Until the job of ATicket has returned (idea 2).
  void WaitDone(uint64_t ATicket);
  // True on the host's own thread.
  bool IsHostThread() const;

private:
  void Loop();

  const Scheduling fScheduling;
  mutable std::mutex fLock;
  std::condition_variable fWake; // a job came, or the host ends
  std::condition_variable fDone; // a job returned
  std::function<void()> fJob;    // the job in hand; empty when idle
  uint64_t fGiven = 0;           // tickets given so far
  uint64_t fReturned = 0;        // the jobs that returned so far
  bool fEnding = false;
  std::thread fThread;
};

} // namespace qvplatform
