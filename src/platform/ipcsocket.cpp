// POSIX helpers of the message transport; see ipcsocket.h.
#include "platform/ipcsocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qvplatform {

namespace {

// Milliseconds left until the deadline, rounded up, so that a poll never
// ends before it.
int millisecondsUntil(IpcClock::time_point deadline) {
  // The cap keeps the count within poll's int argument; a longer wait is made of several polls,
  // because waitReady loops until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - IpcClock::now());
  return left.count() <= 0 ? 0 : int(std::min<long long>(left.count(), 60'000));
}

// Waits until `fd` is ready for `events`; false once the deadline passed or
// on an error.
bool waitReady(int fd, short events, IpcClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The poll comes before the deadline test, so a deadline that is already past still gets one
    // look at the descriptor. SendRun::pump relies on this to collect results without waiting.
    const int n = poll(&p, 1, millisecondsUntil(deadline));
    if (n > 0)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
    if (IpcClock::now() >= deadline)
      return false;
  }
}

} // namespace

std::optional<sockaddr_un> ipcSocketAddress(const QString &path) {
  const QByteArray bytes = path.toLocal8Bit();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that at least one byte of the zeroed address
  // remains as its terminator.
  if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof(addr.sun_path))
    return std::nullopt;
  std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
  return addr;
}

int ipcConnect(const QString &path) {
  const auto addr = ipcSocketAddress(path);
  if (!addr)
    return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof(*addr)) != 0 ||
      !ipcPeerIsSameUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ipcPeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
    return false;
  return cred.uid == getuid();
}

bool ipcWriteAll(int fd, const QByteArray &data, IpcClock::time_point deadline) {
  qsizetype done = 0;
  while (done < data.size()) {
    // MSG_DONTWAIT keeps send from blocking on this blocking socket, so that waiting happens only
    // in waitReady, where the deadline bounds it.
    const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLOUT, deadline))
      continue;
    // Part of the data may already be sent, so the stream can end inside a frame and the caller
    // must not write another one to it.
    return false;
  }
  return true;
}

IpcReadStatus ipcReadFrame(int fd, QByteArray &buffer, IpcClock::time_point deadline,
                           IpcFrame &frame) {
  for (;;) {
    // Decoding comes before waiting because an earlier read may have left a whole frame in the
    // buffer; polling first could then time out with the answer already here.
    IpcDecodeResult decoded = decodeIpcFrame(buffer);
    if (decoded.status == IpcDecodeStatus::Malformed)
      return IpcReadStatus::Broken;
    if (decoded.status == IpcDecodeStatus::Frame) {
      buffer.remove(0, decoded.used);
      frame = std::move(decoded.frame);
      return IpcReadStatus::Frame;
    }
    // waitReady returns false for a time-out and for an error alike, so the clock tells them
    // apart. Bytes of a partial frame stay in the buffer, and a later call with the same buffer
    // continues from them.
    if (!waitReady(fd, POLLIN, deadline))
      return IpcClock::now() >= deadline ? IpcReadStatus::TimedOut : IpcReadStatus::Broken;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n == 0)
      return IpcReadStatus::Broken;
    if (n < 0) {
      // A descriptor reported as ready can still have nothing to read, so this goes back to
      // waiting instead of ending the connection.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        continue;
      return IpcReadStatus::Broken;
    }
    buffer.append(chunk, n);
  }
}

} // namespace qvplatform
