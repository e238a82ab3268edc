// The end of the desktop session; see sessionend.h.
#include "platform/sessionend.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qvplatform {

namespace {

// The pipe of the one live SessionEnd: [0] read by the loop, [1] written by
// the handler.  -1 while none lives.
int g_pipe[2] = {-1, -1};
constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};
struct sigaction g_previous[kSignals.size()];

extern "C" void onEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds an unread end: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  struct sigaction action = {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &g_previous[i]);
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

SessionEnd::~SessionEnd() {
  if (!m_notifier)
    return;
  m_notifier.reset();
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &g_previous[i], nullptr);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void SessionEnd::drain() {
  char bytes[16];
  bool ended = false;
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
    ended = true;
  if (ended && m_onEnd)
    m_onEnd();
}

} // namespace qvplatform
