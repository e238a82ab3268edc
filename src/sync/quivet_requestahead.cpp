// The request helper of a work thread (quivet_requestahead.h).
#include "sync/quivet_requestahead.h"

#include <system_error>
#include <utility>

TRequestAhead::~TRequestAhead() {
  {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return !fBusy; });
    fStopping = true;
  }
  fChanged.notify_all();
  if (fThread.joinable())
    fThread.join();
}

bool TRequestAhead::Run(std::function<void()> AJob) {
  if (!fThread.joinable()) {
    try {
      fThread = std::thread([this] { Loop(); });
    } catch (const std::system_error &) {
      return false;
    }
  }
  {
    const std::lock_guard lock(fLock);
    fJob = std::move(AJob);
    fBusy = true;
  }
  fChanged.notify_all();
  return true;
}

void TRequestAhead::Wait() {
  std::unique_lock lock(fLock);
  fChanged.wait(lock, [this] { return !fBusy; });
  if (std::exception_ptr error = std::exchange(fError, nullptr))
    std::rethrow_exception(error);
}

// The owner is woken after the lock is let go: woken under it, it would
// only sleep again until the helper let go.
void TRequestAhead::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(fLock);
      fChanged.wait(lock, [this] { return fStopping || fJob; });
      if (fStopping)
        return;
      job = std::exchange(fJob, nullptr);
    }
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard lock(fLock);
      fError = error;
      fBusy = false;
    }
    fChanged.notify_all();
  }
}
