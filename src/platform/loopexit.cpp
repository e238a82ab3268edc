#include "platform/loopexit.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <utility>

namespace qvplatform {

namespace {

std::atomic<bool> gLoopGone{false};

// Destroyed by exit() on its thread before the atexit handlers and the
// static objects, and by the end of the thread otherwise.
struct TExitWatch {
  std::function<void()> OnExit;

  TExitWatch() = default;
  TExitWatch(const TExitWatch &) = delete;
  TExitWatch &operator=(const TExitWatch &) = delete;
  ~TExitWatch() {
    std::function<void()> onExit = std::exchange(OnExit, nullptr);
    if (!onExit)
      return;
    gLoopGone.store(true);
    onExit();
  }
};

thread_local TExitWatch tExitWatch;

} // namespace

void armLoopExit(std::function<void()> AOnExit) {
  tExitWatch.OnExit = std::move(AOnExit);
}

void disarmLoopExit() {
  tExitWatch.OnExit = nullptr;
}

bool uiLoopGone() {
  return gLoopGone.load();
}

void serveUiEvents(std::chrono::milliseconds AMaxTime) {
  if (uiLoopGone())
    QCoreApplication::sendPostedEvents();
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents, int(AMaxTime.count()));
}

} // namespace qvplatform
