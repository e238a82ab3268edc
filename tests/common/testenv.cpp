// Helpers shared by every test program: private temporary folders and waiting
// for an event with a time-out.
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qvtest {

namespace {
QString g_root;
std::atomic<int> g_counter{0};
constexpr std::chrono::milliseconds kLongestPause{50};

void serveEventsFor(std::chrono::milliseconds APause) {
  if (!QThread::currentThread()->eventDispatcher()) {
    std::this_thread::sleep_for(APause);
    return;
  }
  // Served on the caller's loop level, so objects deleted later stay as
  // long as they did before the wait.
  bool woken = false;
  QTimer wake;
  wake.setSingleShot(true);
  QObject::connect(&wake, &QTimer::timeout, &wake, [&woken] { woken = true; });
  wake.start(APause);
  while (!woken)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
} // namespace

void setRootDir(const QString &root) {
  g_root = root;
}

QString rootDir() {
  return g_root;
}

QString makeTempDir(const QString &hint) {
  const QString path = g_root + QStringLiteral("/tmp-%1-%2").arg(hint).arg(++g_counter);
  QDir().mkpath(path);
  return path;
}

// Between two looks at the condition the thread serves its events for a
// pause that doubles up to kLongestPause: a condition met at once is seen
// at once, and a long wait costs no CPU while a whole suite runs beside it.
// The condition is looked at only between pauses, never on every event, as
// a condition that asks something of another process (a page's script, a
// service) makes events of its own.  A thread without an event loop can
// only poll.
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  std::chrono::milliseconds pause{1};
  while (!pred()) {
    if (deadline.hasExpired())
      return pred();
    serveEventsFor(std::min(
        pause, std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration())));
    pause = std::min(pause * 2, kLongestPause);
  }
  return true;
}

} // namespace qvtest
