// Window messages inside the process: the stand-in for PostMessage and
// SendMessage between the client's own threads and its windows.
//
// A window is a handle (a number, never reused) bound to a procedure that
// runs on the UI thread.  Windows here need not be visible: the command
// window is nothing but a handle and its procedure.
//
//   postMessage  any thread; queues the message for the UI loop and returns.
//   sendMessage  any thread; runs the procedure and returns its result.  On
//                the UI thread it runs at once; elsewhere the caller waits
//                (a UI thread joining that caller keeps serving it, see
//                uidispatcher.h).
//
// A message to a handle that was destroyed, before or after the message was
// posted, is dropped: the procedure never sees it and a send answers 0.  The
// same happens once the UI loop has shut down.
//
// Payloads are numbers and a text, never pointers: a receiver finds what an
// id names in its own registers, so a stale or forged number cannot become a
// dangling object.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qvplatform {

class UiDispatcher;

using WindowHandle = quint64; // 0 names no window

struct WindowMessage {
  quint32 msg = 0;
  qint64 wParam = 0;
  qint64 lParam = 0;
  QString text; // the text of a data message; empty otherwise
};

using WindowProc = std::function<qint64(const WindowMessage &)>;

class WindowRegistry {
public:
  explicit WindowRegistry(UiDispatcher &ui);
  ~WindowRegistry();
  WindowRegistry(const WindowRegistry &) = delete;
  WindowRegistry &operator=(const WindowRegistry &) = delete;

  // The process's registry (the first one alive), or nullptr.
  static WindowRegistry *current();

  WindowHandle createWindow(WindowProc proc);
  void destroyWindow(WindowHandle window);
  bool isWindow(WindowHandle window) const;

  // False when the window does not exist or the UI loop is gone.
  bool postMessage(WindowHandle window, WindowMessage message);
  // The procedure's result; 0 when the message was dropped.
  qint64 sendMessage(WindowHandle window, const WindowMessage &message);

private:
  std::shared_ptr<WindowProc> procOf(WindowHandle window) const;
  qint64 deliver(WindowHandle window, const WindowMessage &message) const;

  UiDispatcher &m_ui;
  mutable std::mutex m_mutex;
  std::unordered_map<WindowHandle, std::shared_ptr<WindowProc>> m_windows;
  WindowHandle m_lastHandle = 0;
  std::shared_ptr<const WindowRegistry *> m_self; // posted messages hold it weakly
};

} // namespace qvplatform
