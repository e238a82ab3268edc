// Starting the client and waiting for its window; see clientstart.h.
#include "platform/clientstart.h"

#include "platform/ipcmessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <thread>

namespace qvplatform {

namespace {

// False also when no application object exists, since there is no event loop to keep running then.
bool onEventLoopThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

// On the event loop's thread a nested loop runs until the timer quits it, so other events are
// handled during the pause and may call back into the program.
void pause(std::chrono::milliseconds interval) {
  if (!onEventLoopThread()) {
    std::this_thread::sleep_for(interval);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(interval, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace

// The deadline is checked after a failed try and before the pause, so the last try can come late.
// With 250 ms and an interval of 100 ms, tries fall at about 0, 100, 200 and 300 ms, and success
// at 300 still counts.
bool waitTrying(std::chrono::milliseconds timeout, std::chrono::milliseconds interval,
                const std::function<bool()> &done) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    pause(interval);
  }
  return true;
}

bool startClientProgram(const QString &program, const QStringList &arguments) {
  const QFileInfo file(program);
  if (!file.isAbsolute() || !file.isFile() || !file.isExecutable())
    return false;
  return QProcess::startDetached(file.absoluteFilePath(), arguments, file.absolutePath());
}

std::unique_ptr<IpcWindow> startClientAndWait(const QString &program, const QStringList &arguments,
                                              std::chrono::milliseconds timeout,
                                              std::chrono::milliseconds interval) {
  if (!startClientProgram(program, arguments))
    return nullptr;
  std::unique_ptr<IpcWindow> window;
  // The result can be ignored: the window found by the last try is kept, and it is null after a
  // time-out.
  waitTrying(timeout, interval,
             [&] { return (window = IpcWindow::find(kQuivetApplicationClass)) != nullptr; });
  return window;
}

} // namespace qvplatform
