// Helpers shared by every test program: private temporary folders and waiting
// for an event with a time-out.
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <atomic>

namespace qvtest {

namespace {
QString g_root;
std::atomic<int> g_counter{0};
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

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!pred()) {
    if (deadline.hasExpired())
      return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::yieldCurrentThread();
  }
  return true;
}

} // namespace qvtest
