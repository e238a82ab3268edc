#include "base/model/tqvbasethread.h"

#include "platform/uidispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Without a dispatcher there is no UI loop to hand a call to: only a call
// made on the application's own thread can run.
bool RunWithoutDispatcher(const std::function<void()> &AMethod) {
  const QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread())
    return false;
  AMethod();
  return true;
}

} // namespace

TQVBaseThread::~TQVBaseThread() {
  if (!isFinished()) {
    SetQVIsTerminated(true);
    requestStop();
  }
  WaitFor();
}

void TQVBaseThread::NotifyTerminate() {
  SetQVIsTerminated(true);
  requestStop();
}

bool TQVBaseThread::WaitFor(std::chrono::milliseconds ATimeout) {
  if (qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current())
    return joinPumping(*ui, ATimeout);
  join();
  return true;
}

bool TQVBaseThread::QVSync1(TQVBaseThread *AThread, const std::function<void()> &AMethod) {
  return QVSync2(AThread, AMethod);
}

bool TQVBaseThread::QVSync2(TQVBaseThread *AThread, const std::function<void()> &AMethod) {
  (void)AThread;
  if (!AMethod)
    return false;
  qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current();
  if (!ui)
    return RunWithoutDispatcher(AMethod);
  return ui->invokeAndWait(AMethod);
}
