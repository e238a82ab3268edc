#include "platform/loopexit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>
#include <utility>

namespace qvplatform {

namespace {

std::atomic<bool> gLoopGone{false};
QtMessageHandler gNextHandler = nullptr;
std::atomic<std::thread::id> gArmedThread;

// Destroyed by exit() on its thread before the atexit handlers and the
// static objects, and by the end of the thread otherwise.
struct TExitWatch {
  std::function<void()> OnExit;

  TExitWatch() = default;
  TExitWatch(const TExitWatch &) = delete;
  TExitWatch &operator=(const TExitWatch &) = delete;
  ~TExitWatch() { Run(); }
  void Run() {
    std::function<void()> onExit = std::exchange(OnExit, nullptr);
    if (!onExit)
      return;
    gLoopGone.store(true);
    onExit();
  }
};

thread_local TExitWatch tExitWatch;

// The xcb plugin says this on the UI thread right before its exit(1), while
// even the thread_local objects made after the watch still exist (they are
// destroyed first by exit()).
void WatchForDisplayLoss(QtMsgType AType, const QMessageLogContext &AContext,
                         const QString &AMessage) {
  gNextHandler(AType, AContext, AMessage);
  if (AType == QtWarningMsg && AMessage.startsWith(QLatin1String("The X11 connection broke")) &&
      std::this_thread::get_id() == gArmedThread.load())
    tExitWatch.Run();
}

} // namespace

void armLoopExit(std::function<void()> AOnExit) {
  tExitWatch.OnExit = std::move(AOnExit);
  gArmedThread.store(std::this_thread::get_id());
  if (!gNextHandler)
    gNextHandler = qInstallMessageHandler(WatchForDisplayLoss);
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
