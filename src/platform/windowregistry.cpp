/*
 * Binds number handles to shared procedures under one mutex and carries messages to them through
 * the UiDispatcher. Posting and sending check the handle in the calling thread, and deliver()
 * looks it up once more when the call runs, so a window destroyed in between gets nothing. The
 * mutex is released before a procedure runs, so a procedure may itself create, destroy or message
 * windows.
 */
#include "platform/windowregistry.h"

#include "platform/uidispatcher.h"

#include <atomic>

namespace qvplatform {

namespace {
std::atomic<WindowRegistry *> g_currentRegistry{nullptr};
} // namespace

WindowRegistry::WindowRegistry(UiDispatcher &ui)
    : m_ui(ui), m_self(std::make_shared<const WindowRegistry *>(this)) {
  WindowRegistry *none = nullptr;
  // Succeeds only while the slot is null, so a second registry leaves the first one current.
  g_currentRegistry.compare_exchange_strong(none, this);
}

WindowRegistry::~WindowRegistry() {
  WindowRegistry *self = this;
  g_currentRegistry.compare_exchange_strong(self, nullptr);
}

WindowRegistry *WindowRegistry::current() {
  return g_currentRegistry.load();
}

WindowHandle WindowRegistry::createWindow(WindowProc proc) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Counting up before use makes the first handle 1 and keeps 0 for no window.
  const WindowHandle handle = ++m_lastHandle;
  m_windows.emplace(handle, std::make_shared<WindowProc>(std::move(proc)));
  return handle;
}

void WindowRegistry::destroyWindow(WindowHandle window) {
  std::shared_ptr<WindowProc> proc;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
      return;
    proc = std::move(it->second);
    m_windows.erase(it);
  }
  // `proc` is released here, outside the lock: its captures may destroy
  // other windows.
}

bool WindowRegistry::isWindow(WindowHandle window) const {
  return procOf(window) != nullptr;
}

std::shared_ptr<WindowProc> WindowRegistry::procOf(WindowHandle window) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_windows.find(window);
  return it == m_windows.end() ? nullptr : it->second;
}

qint64 WindowRegistry::deliver(WindowHandle window, const WindowMessage &message) const {
  // Held for the call, so a window may destroy itself inside its procedure.
  const std::shared_ptr<WindowProc> proc = procOf(window);
  if (!proc || !*proc)
    return 0;
  try {
    return (*proc)(message);
  } catch (...) {
    return 0; // a failing procedure must not unwind into the UI loop
  }
}

bool WindowRegistry::postMessage(WindowHandle window, WindowMessage message) {
  if (!isWindow(window))
    return false;
  // The call may still be queued when the registry is destroyed; lock() then fails and the message
  // is dropped.
  std::weak_ptr<const WindowRegistry *> self = m_self;
  return m_ui.post([self, window, message = std::move(message)] {
    if (auto registry = self.lock())
      (*registry)->deliver(window, message);
  });
}

qint64 WindowRegistry::sendMessage(WindowHandle window, const WindowMessage &message) {
  if (!isWindow(window))
    return 0;
  qint64 result = 0;
  try {
    // Capturing by reference works because the caller blocks until the call has run or failed.
    if (!m_ui.invokeAndWait([&] { result = deliver(window, message); }))
      return 0;
  } catch (...) {
    return 0;
  }
  return result;
}

} // namespace qvplatform
