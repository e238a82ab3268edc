// Work beside its caller (see hostedtask.h).
#include "platform/hostedtask.h"

#include <system_error>

namespace qvplatform {

HostedTask::HostedTask(ThreadHost &AHost, std::function<void()> AWork) {
  // Shared, so the work is still at hand for the two fallbacks when TryRun returns false.
  auto work = std::make_shared<std::function<void()>>(std::move(AWork));
  if (AHost.TryRun(
          [this, work] {
            try {
              (*work)();
            } catch (...) {
              fError = std::current_exception();
            }
          },
          fTicket)) {
    fHost = &AHost;
    return;
  }
  try {
    // The future stores what the work throws; the system_error caught below comes from starting
    // the thread.
    fOwnThread = std::async(std::launch::async, [work] { (*work)(); });
  } catch (const std::system_error &) {
    try {
      (*work)();
    } catch (...) {
      fError = std::current_exception();
    }
  }
}

HostedTask::~HostedTask() {
  if (!fJoined)
    Wait();
}

void HostedTask::Wait() {
  // Keeps the destructor from waiting for the same ticket again after Join().
  fJoined = true;
  if (fHost)
    fHost->WaitDone(fTicket);
  else if (fOwnThread.valid())
    fOwnThread.wait();
}

void HostedTask::Join() {
  Wait();
  // get() rethrows the work's error and leaves the future invalid.
  if (fOwnThread.valid())
    fOwnThread.get();
  if (fError)
    std::rethrow_exception(fError);
}

} // namespace qvplatform
