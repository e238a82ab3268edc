/*
 * Carries calls from other threads to the UI thread through one locked queue. Each queued call
 * also posts a Qt event that runs the head of the queue, while a UI thread blocked in
 * waitPumping() serves the waited calls itself, so a worker waiting for the UI and a UI waiting
 * for that worker do not deadlock. One condition variable announces new calls, finished calls,
 * wake-ups and shutdown. After shutdown() new calls are refused and queued ones dropped.
 */
#include "platform/uidispatcher.h"

#include <QCoreApplication>

#include <atomic>

namespace qvplatform {

namespace {
std::atomic<UiDispatcher *> g_current{nullptr};
} // namespace

struct UiDispatcher::Waiter {
  bool finished = false;
  bool cancelled = false;
  std::exception_ptr error;
};

UiDispatcher::UiDispatcher()
    : m_uiThread(std::this_thread::get_id()), m_receiver(std::make_unique<QObject>()) {
  UiDispatcher *none = nullptr;
  // Only the first live dispatcher becomes current(); a later one leaves it alone, and the
  // destructor clears the pointer only if it is its own.
  g_current.compare_exchange_strong(none, this);
  if (auto *app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, m_receiver.get(), [this] { shutdown(); });
}

UiDispatcher::~UiDispatcher() {
  shutdown();
  {
    // A released caller still has to leave invokeAndWait() or waitPumping().
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blocked == 0; });
  }
  UiDispatcher *self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

UiDispatcher *UiDispatcher::current() {
  return g_current.load();
}

bool UiDispatcher::isUiThread() const {
  return std::this_thread::get_id() == m_uiThread;
}

bool UiDispatcher::isShutDown() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_shutDown;
}

bool UiDispatcher::post(std::function<void()> call) {
  return enqueue(Pending{std::move(call), nullptr});
}

bool UiDispatcher::invokeAndWait(const std::function<void()> &call) {
  // Queueing from the UI thread would wait for a call that only this thread can run, so it runs
  // directly, and an exception passes straight to the caller.
  if (isUiThread()) {
    if (isShutDown())
      return false;
    call();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_shutDown)
    return false;
  pushLocked(Pending{call, waiter});
  ++m_blocked;
  m_changed.wait(lock, [&] { return waiter->finished; });
  --m_blocked;
  m_changed.notify_all();
  if (waiter->cancelled)
    return false;
  if (waiter->error)
    std::rethrow_exception(waiter->error);
  return true;
}

bool UiDispatcher::enqueue(Pending pending) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_shutDown)
    return false;
  pushLocked(std::move(pending));
  return true;
}

void UiDispatcher::pushLocked(Pending pending) {
  m_queue.push_back(std::move(pending));
  // Posted under the lock: shutdown() takes it before the receiver can go.
  QMetaObject::invokeMethod(
      m_receiver.get(), [this] { runHead(); }, Qt::QueuedConnection);
  m_changed.notify_all();
}

void UiDispatcher::runHead() {
  // The event runs whatever is at the head, not the call it was posted with. The call runs after
  // the lock is released, so it may itself post.
  Pending head;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty())
      return; // a waiting UI thread ran it already
    head = std::move(m_queue.front());
    m_queue.pop_front();
  }
  execute(head);
}

void UiDispatcher::execute(Pending &pending) {
  std::exception_ptr error;
  try {
    pending.call();
  } catch (...) {
    // A posted call has nobody to hand the error to; it must not reach Qt.
    error = std::current_exception();
  }
  if (!pending.waiter)
    return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  pending.waiter->error = error;
  pending.waiter->finished = true;
  m_changed.notify_all();
}

// Needs m_mutex held. Plain posted calls are skipped and stay for the event loop, so a waited call
// can overtake posts queued before it.
bool UiDispatcher::takeWaitedCall(Pending &out) {
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (it->waiter) {
      out = std::move(*it);
      m_queue.erase(it);
      return true;
    }
  }
  return false;
}

bool UiDispatcher::waitPumping(const std::function<bool()> &done,
                               std::chrono::milliseconds timeout) {
  const bool pump = isUiThread();
  const auto deadline = timeout == kForever ? std::chrono::steady_clock::time_point::max()
                                            : std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_blocked;
  const bool result = pumpUntil(lock, done, pump, deadline);
  --m_blocked;
  m_changed.notify_all();
  return result;
}

bool UiDispatcher::pumpUntil(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                             bool pump, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // done() runs with m_mutex held, so it must not call post(), wake() or isShutDown(), which
    // lock it again. It is tested again only after a notification or the timeout; a change made
    // elsewhere needs wake() to be noticed.
    if (done())
      return true;
    Pending call;
    if (pump && takeWaitedCall(call)) {
      lock.unlock();
      execute(call);
      lock.lock();
      continue;
    }
    if (deadline == std::chrono::steady_clock::time_point::max())
      m_changed.wait(lock);
    else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
      return done();
  }
}

void UiDispatcher::wake() {
  // Taking the lock keeps the notification from falling between a waiter's test of done() and its
  // sleep, where it would be lost.
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

void UiDispatcher::shutdown() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_shutDown = true;
  // Callers whose calls are still queued are released and get false. A call already taken from the
  // queue finishes normally and reports its own result.
  for (Pending &p : m_queue) {
    if (p.waiter) {
      p.waiter->cancelled = true;
      p.waiter->finished = true;
    }
  }
  m_queue.clear();
  m_changed.notify_all();
}

} // namespace qvplatform
