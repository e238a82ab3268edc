// One piece of work that runs beside its caller: on a kept thread
// (threadhost.h) when that one is free, else on a thread of its own.
//
// Ideas a reader needs:
//   1. Join waits for the work and raises again what it raised; the
//      destructor waits too and drops the error, so nothing the work uses
//      goes before the work has ended.
//   2. A system that gives no thread at all has the work done in the
//      constructor, on the caller's thread.
#pragma once

#include "platform/threadhost.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <future>

namespace qvplatform {

class HostedTask {
public:
  HostedTask(ThreadHost &AHost, std::function<void()> AWork);
  ~HostedTask();
  HostedTask(const HostedTask &) = delete;
  HostedTask &operator=(const HostedTask &) = delete;

  // Waits for the work; raises what it raised.  Once only.
  void Join();

private:
  void Wait();

  ThreadHost *fHost = nullptr; // null when the work is not on the host
  uint64_t fTicket = 0;
  std::future<void> fOwnThread; // the work when the host was busy
  std::exception_ptr fError;    // what the work on the host raised
  bool fJoined = false;
};

} // namespace qvplatform
