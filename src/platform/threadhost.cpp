// A thread kept between jobs (see threadhost.h).
#include "platform/threadhost.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace qvplatform {

ThreadHost::~ThreadHost() {
  {
    std::unique_lock<std::mutex> lock(fLock);
    fDone.wait(lock, [this] { return fReturned == fGiven; });
    fEnding = true;
  }
  fWake.notify_all();
  if (fThread.joinable())
    fThread.join();
}

// The waits are woken after the lock is let go: a thread woken while the
// waker still holds it wakes only to wait for the lock, and the waker's
// unlock has to wake it a second time.
bool ThreadHost::TryRun(std::function<void()> AJob, uint64_t &ATicket) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (fReturned != fGiven || fEnding)
      return false;
    if (!fThread.joinable()) {
      try {
        fThread = std::thread([this] { Loop(); });
      } catch (const std::system_error &) {
        return false;
      }
    }
    fJob = std::move(AJob);
    ATicket = ++fGiven;
  }
  fWake.notify_all();
  return true;
}

void ThreadHost::WaitDone(uint64_t ATicket) {
  std::unique_lock<std::mutex> lock(fLock);
  fDone.wait(lock, [this, ATicket] { return fReturned >= ATicket; });
}

bool ThreadHost::IsHostThread() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fThread.get_id() == std::this_thread::get_id();
}

void ThreadHost::Loop() {
  if (fScheduling == Scheduling::Batch) {
    // Without it the jobs only cost their callers more; nothing to report.
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
  }
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(fLock);
      fWake.wait(lock, [this] { return fEnding || fReturned != fGiven; });
      if (fReturned == fGiven)
        return;
      job = std::move(fJob);
      fJob = nullptr;
    }
    job();
    job = nullptr; // nothing of the job is held once it counts as returned
    {
      const std::lock_guard<std::mutex> lock(fLock);
      ++fReturned;
    }
    // The host outlives this: its destructor joins the thread.
    fDone.notify_all();
  }
}

} // namespace qvplatform
