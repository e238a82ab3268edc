// The receiving end of the message transport; see ipcendpoint.h.
#include "platform/ipcendpoint.h"

#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <exception>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvplatform {

namespace {

// A result frame is small; a peer that does not take it within this time
// has stopped reading and loses its connection.
constexpr std::chrono::milliseconds kResultWriteTimeout{2000};

// Removes a socket file left by a process that died; false when a live
// window still listens there or the path is not a socket.
bool clearStaleSocket(const QString &path) {
  struct stat st {};
  const QByteArray native = path.toLocal8Bit();
  if (lstat(native.constData(), &st) != 0)
    return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode))
    return false;
  const int fd = ipcConnect(path);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return unlink(native.constData()) == 0;
}

} // namespace

std::unique_ptr<IpcEndpoint> IpcEndpoint::create(const QString &className,
                                                 std::vector<IpcAllowedCode> allowed,
                                                 IpcHandler handler) {
  const QString path = ipcSocketPath(className);
  if (path.isEmpty())
    return nullptr;
  std::unique_ptr<IpcEndpoint> endpoint(
      new IpcEndpoint(className, std::move(allowed), std::move(handler)));
  if (!endpoint->listenOn(path))
    return nullptr;
  return endpoint;
}

IpcEndpoint::IpcEndpoint(QString className, std::vector<IpcAllowedCode> allowed, IpcHandler handler)
    : mClassName(std::move(className)), mAllowed(std::move(allowed)), mHandler(std::move(handler)) {
}

IpcEndpoint::~IpcEndpoint() {
  mListenNotifier.reset();
  while (!mConnections.empty())
    dropConnection(mConnections.begin()->first);
  if (mListenFd < 0)
    return;
  close(mListenFd);
  struct stat st {};
  const QByteArray native = mPath.toLocal8Bit();
  if (lstat(native.constData(), &st) == 0 && st.st_dev == mSocketDev && st.st_ino == mSocketIno)
    unlink(native.constData());
}

bool IpcEndpoint::listenOn(const QString &path) {
  const auto addr = ipcSocketAddress(path);
  if (!addr || !clearStaleSocket(path)) {
    qWarning("ipc: the window class %s is taken", qPrintable(mClassName));
    return false;
  }
  mListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (mListenFd < 0 ||
      bind(mListenFd, reinterpret_cast<const sockaddr *>(&*addr), sizeof(*addr)) != 0 ||
      listen(mListenFd, 16) != 0) {
    qWarning("ipc: cannot listen on %s: %s", qPrintable(path), strerror(errno));
    return false;
  }
  mPath = path;
  struct stat st {};
  if (lstat(path.toLocal8Bit().constData(), &st) == 0) {
    mSocketDev = st.st_dev;
    mSocketIno = st.st_ino;
  }
  mListenNotifier = std::make_unique<QSocketNotifier>(mListenFd, QSocketNotifier::Read);
  QObject::connect(mListenNotifier.get(), &QSocketNotifier::activated, this,
                   [this] { acceptPending(); });
  return true;
}

void IpcEndpoint::acceptPending() {
  for (;;) {
    const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      return;
    if (!ipcPeerIsSameUser(fd)) {
      qWarning("ipc: %s refused a peer of another user", qPrintable(mClassName));
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, this,
                     [this, fd] { readFrom(fd); });
    mConnections[fd] = std::move(connection);
  }
}

// Reads what the connection holds; true when the peer closed its end.
bool IpcEndpoint::receiveInto(Connection &connection) {
  char chunk[8192];
  for (;;) {
    const ssize_t n = recv(connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n > 0) {
      connection.buffer.append(chunk, n);
      if (connection.buffer.size() > 2 * (kIpcFrameHeaderSize + qsizetype(kIpcFrameMaxBytes)))
        return false; // handle what is there before reading more
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

void IpcEndpoint::readFrom(int fd) {
  auto it = mConnections.find(fd);
  if (it == mConnections.end())
    return;
  Connection &connection = *it->second;
  const bool ended = receiveInto(connection);
  connection.notifier->setEnabled(false);
  for (;;) {
    IpcDecodeResult decoded = decodeIpcFrame(connection.buffer);
    if (decoded.status == IpcDecodeStatus::NeedMore)
      break;
    if (decoded.status == IpcDecodeStatus::Malformed) {
      qWarning("ipc: %s dropped a connection that sent a malformed frame", qPrintable(mClassName));
      dropConnection(fd);
      return;
    }
    connection.buffer.remove(0, decoded.used);
    if (!handleFrame(connection, decoded.frame)) {
      dropConnection(fd);
      return;
    }
  }
  if (ended) {
    dropConnection(fd);
    return;
  }
  connection.notifier->setEnabled(true);
}

bool IpcEndpoint::handleFrame(Connection &connection, const IpcFrame &frame) {
  if (frame.kind == IpcFrameKind::Result) {
    qWarning("ipc: %s dropped a connection that sent a stray result", qPrintable(mClassName));
    return false;
  }
  IpcMessage message{frame.msg, frame.code, frame.lParam, frame.bytes,
                     frame.kind == IpcFrameKind::Send};
  int64_t result = 0;
  if (isAllowed(message))
    result = dispatch(message);
  else
    qWarning("ipc: %s refused message 0x%x code %u with %lld bytes", qPrintable(mClassName),
             message.msg, message.code, static_cast<long long>(message.bytes.size()));
  if (!message.isSend)
    return true;
  const IpcFrame reply{IpcFrameKind::Result, frame.msg, frame.code, result, frame.serial, {}};
  return ipcWriteAll(connection.fd, encodeIpcFrame(reply), IpcClock::now() + kResultWriteTimeout);
}

bool IpcEndpoint::isAllowed(const IpcMessage &message) const {
  for (const IpcAllowedCode &rule : mAllowed)
    if (rule.msg == message.msg && rule.code == message.code)
      return message.bytes.size() <= rule.maxBytes;
  return false;
}

int64_t IpcEndpoint::dispatch(const IpcMessage &message) {
  try {
    return mHandler ? mHandler(message) : 0;
  } catch (const std::exception &e) {
    qWarning("ipc: %s handler failed: %s", qPrintable(mClassName), e.what());
  } catch (...) {
    qWarning("ipc: %s handler failed", qPrintable(mClassName));
  }
  return 0;
}

void IpcEndpoint::dropConnection(int fd) {
  auto it = mConnections.find(fd);
  if (it == mConnections.end())
    return;
  it->second->notifier.reset();
  close(fd);
  mConnections.erase(it);
}

} // namespace qvplatform
