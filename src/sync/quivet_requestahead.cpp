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

void TRequestAhead::Loop() {
  std::unique_lock lock(fLock);
  for (;;) {
    fChanged.wait(lock, [this] { return fStopping || fJob; });
    if (fStopping)
      return;
    std::function<void()> job = std::exchange(fJob, nullptr);
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    fError = error;
    fBusy = false;
    fChanged.notify_all();
  }
}
