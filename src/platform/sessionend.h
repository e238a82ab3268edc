// The end of the desktop session, standing in for WM_QUERYENDSESSION: the
// session manager ends a session's programs with SIGTERM (SIGHUP when their
// terminal goes).  While a SessionEnd lives, those signals do not kill the
// process; each one calls the callback on the loop of the thread that made
// the object, where an orderly shutdown can run.
//
// The signal handler only writes one byte to a pipe (all it may safely do);
// the loop reads the pipe and calls the callback.  One SessionEnd per
// process; the previous handlers come back when it is destroyed.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qvplatform {

class SessionEnd {
public:
  explicit SessionEnd(std::function<void()> onEnd);
  ~SessionEnd();
  SessionEnd(const SessionEnd &) = delete;
  SessionEnd &operator=(const SessionEnd &) = delete;

  // False when the pipe or the handlers could not be set up (the signals
  // then keep their default action).
  bool isActive() const { return m_notifier != nullptr; }

private:
  void drain();

  std::function<void()> m_onEnd;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qvplatform
