/*
 * Executes run() once, on a new thread or a host's, and lets the owner wait for its end. Both ways
 * of starting go through entry(), which stores the failure text, sets m_finished and wakes a
 * pumping joiner before it calls the finished callback. The mutex guards the failure, the callback
 * and the waker; the two flags are atomic.
 */
#include "platform/workerthread.h"

#include "platform/threadhost.h"
#include "platform/uidispatcher.h"

#include <exception>
#include <system_error>

namespace qvplatform {

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  stopAndJoin();
}

bool WorkerThread::start() {
  // After a join nothing is joinable and m_host is null, so m_finished is what refuses a second
  // run.
  if (started() || m_finished)
    return false;
  try {
    m_thread = std::thread([this] { entry(); });
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

bool WorkerThread::start(ThreadHost &AHost) {
  if (started() || m_finished)
    return false;
  if (AHost.TryRun([this] { entry(); }, m_hostTicket)) {
    m_host = &AHost;
    return true;
  }
  return start();
}

void WorkerThread::entry() {
  QString failure;
  try {
    run();
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown exception");
  }
  std::function<void()> callback;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = failure;
    m_finished = true;
    // joinPumping() clears m_waker under this same mutex, so the pointer cannot change during
    // wake().
    if (m_waker)
      m_waker->wake();
    // Copied so that it runs without the mutex; a callback that calls failure() would otherwise
    // deadlock.
    callback = m_finishedCallback;
  }
  if (callback)
    callback();
}

void WorkerThread::join() {
  if (m_host && !m_host->IsHostThread()) {
    m_host->WaitDone(m_hostTicket);
    m_host = nullptr;
  }
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    m_thread.join();
}

bool WorkerThread::joinPumping(UiDispatcher &ui, std::chrono::milliseconds timeout) {
  if (!started())
    return true;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waker = &ui;
  }
  const bool done = ui.waitPumping([this] { return m_finished.load(); }, timeout);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waker = nullptr;
  }
  // m_finished is set before the callback runs, so the thread may still be busy; join() waits for
  // the rest.
  if (done)
    join();
  return done;
}

void WorkerThread::stopAndJoin() {
  requestStop();
  if (auto *ui = UiDispatcher::current(); ui && ui->isUiThread())
    joinPumping(*ui);
  else
    join();
}

QString WorkerThread::failure() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_failure;
}

void WorkerThread::setFinishedCallback(std::function<void()> callback) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_finishedCallback = std::move(callback);
}

} // namespace qvplatform
