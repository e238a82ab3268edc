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

bool ThreadHost::TryRun(std::function<void()> AJob, uint64_t &ATicket) {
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
  std::unique_lock<std::mutex> lock(fLock);
  for (;;) {
    fWake.wait(lock, [this] { return fEnding || fReturned != fGiven; });
    if (fReturned == fGiven)
      return;
    std::function<void()> job = std::move(fJob);
    fJob = nullptr;
    lock.unlock();
    job();
    job = nullptr; // nothing of the job is held once it counts as returned
    lock.lock();
    ++fReturned;
    fDone.notify_all();
  }
}

} // namespace qvplatform
