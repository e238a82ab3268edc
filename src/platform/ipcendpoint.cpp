// The receiving end of the message transport; see ipcendpoint.h.
#include "platform/ipcendpoint.h"

#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvplatform {

namespace {

// A connection is read at most this many times before the loop serves the
// others.
constexpr int kReadsPerWake = 64;
// After running out of descriptors, accepting is tried again this late (or
// when a connection ends).
constexpr std::chrono::milliseconds kAcceptRetry{1000};

// Removes a socket file left by a process that died; false when a live
// window still listens there or the path is not a socket.
bool clearStaleSocket(const QString &path) {
  struct stat st {};
  const QByteArray native = path.toLocal8Bit();
  // A missing path is free to bind. lstat looks at the name itself, so a symbolic link is not
  // taken for the socket it points to.
  if (lstat(native.constData(), &st) != 0)
    return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode))
    return false;
  // A file alone does not show whether its owner lives; a connection that succeeds does.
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
                                                 IpcHandler handler, IpcEndpointLimits limits) {
  const QString path = ipcSocketPath(className);
  if (path.isEmpty())
    return nullptr;
  std::unique_ptr<IpcEndpoint> endpoint(
      new IpcEndpoint(className, std::move(allowed), std::move(handler), limits));
  // On failure the destructor of the half-built endpoint closes whatever descriptor listenOn() had
  // opened.
  if (!endpoint->listenOn(path))
    return nullptr;
  return endpoint;
}

IpcEndpoint::IpcEndpoint(QString className, std::vector<IpcAllowedCode> allowed, IpcHandler handler,
                         IpcEndpointLimits limits)
    : mClassName(std::move(className)), mAllowed(std::move(allowed)), mHandler(std::move(handler)),
      mLimits(limits) {}

IpcEndpoint::~IpcEndpoint() {
  // Goes first: each dropConnection() below calls resumeAccepting(), which does nothing once this
  // notifier is null.
  mListenNotifier.reset();
  while (!mConnections.empty())
    dropConnection(mConnections.begin()->first);
  // Without a listening descriptor the path was not bound by this object, so a file there is left
  // alone.
  if (mListenFd < 0)
    return;
  close(mListenFd);
  struct stat st {};
  const QByteArray native = mPath.toLocal8Bit();
  // The name may have been taken over by another socket meanwhile, so the file is unlinked only
  // when device and inode match those noted in listenOn().
  if (lstat(native.constData(), &st) == 0 && st.st_dev == mSocketDev && st.st_ino == mSocketIno)
    unlink(native.constData());
}

bool IpcEndpoint::listenOn(const QString &path) {
  const auto addr = ipcSocketAddress(path);
  if (!addr || !clearStaleSocket(path)) {
    qWarning("ipc: the window class %s is taken", qPrintable(mClassName));
    return false;
  }
  // Non-blocking, because acceptPending() calls accept4 until it reports that nobody is waiting.
  mListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (mListenFd < 0 ||
      bind(mListenFd, reinterpret_cast<const sockaddr *>(&*addr), sizeof(*addr)) != 0 ||
      listen(mListenFd, 16) != 0) {
    qWarning("ipc: cannot listen on %s: %s", qPrintable(path), strerror(errno));
    return false;
  }
  mPath = path;
  // Notes the identity of the socket file for the destructor. It is taken by path, since fstat on
  // the descriptor would describe the socket object and not its name in the folder.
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
  while (connectionCount() < mLimits.maxConnections) {
    const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // The peer stays in the queue and keeps the descriptor readable, so with the notifier left
      // on, the loop would wake again at once and spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        qWarning("ipc: %s cannot accept: %s", qPrintable(mClassName), strerror(errno));
        pauseAccepting(kAcceptRetry);
      }
      return;
    }
    if (!ipcPeerIsSameUser(fd)) {
      qWarning("ipc: %s refused a peer of another user", qPrintable(mClassName));
      close(fd);
      continue;
    }
    addConnection(fd);
  }
  // Reached when the connection limit is met. Peers still queued would keep firing the notifier,
  // so it stays off until dropConnection() makes room.
  pauseAccepting(std::chrono::milliseconds::zero());
}

// With a zero delay, accepting resumes only when a connection ends.
void IpcEndpoint::pauseAccepting(std::chrono::milliseconds retryAfter) {
  mListenNotifier->setEnabled(false);
  if (retryAfter > std::chrono::milliseconds::zero())
    QTimer::singleShot(retryAfter, this, [this] { resumeAccepting(); });
}

void IpcEndpoint::resumeAccepting() {
  // A retry timer can fire when the limit has been reached in the meantime; the notifier then
  // stays off.
  if (mListenNotifier && connectionCount() < mLimits.maxConnections)
    mListenNotifier->setEnabled(true);
}

void IpcEndpoint::addConnection(int fd) {
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  const uint64_t serial = connection->serial = ++mConnectionSerial;
  connection->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(connection->reader.get(), &QSocketNotifier::activated, this,
                   [this, fd] { readFrom(fd); });
  connection->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  // A socket can be written to nearly all the time, so this notifier would fire without pause;
  // flushOutbox() turns it on while bytes are left over.
  connection->writer->setEnabled(false);
  QObject::connect(connection->writer.get(), &QSocketNotifier::activated, this,
                   [this, fd] { writeTo(fd); });
  connection->midFrameTimer = std::make_unique<QTimer>();
  connection->midFrameTimer->setSingleShot(true);
  QObject::connect(connection->midFrameTimer.get(), &QTimer::timeout, this, [this, fd, serial] {
    qWarning("ipc: %s dropped a connection idle in the middle of a frame", qPrintable(mClassName));
    // Not from inside the timer's own event, since the drop deletes the
    // timer; by then the descriptor may belong to a newer connection.
    QMetaObject::invokeMethod(
        this,
        [this, fd, serial] {
          // Say descriptor 9 with serial 4 timed out, was dropped, and a new peer got 9 with
          // serial 5: the serials differ and the new connection is kept.
          auto it = mConnections.find(fd);
          if (it != mConnections.end() && it->second->serial == serial)
            dropConnection(fd);
        },
        Qt::QueuedConnection);
  });
  // dropConnection() closes a descriptor and erases its entry together, so a number fresh from
  // accept4 has no entry here yet.
  mConnections[fd] = std::move(connection);
}

// Reads what the current frame still lacks, never more, so a frame's bytes
// are kept only after its header was admitted.
IpcEndpoint::ReadOutcome IpcEndpoint::readSome(Connection &connection, IpcFrame &frame) {
  // Bytes of a refused frame come first. Otherwise the rest of the header is wanted, or the rest
  // of the frame: with 100 payload bytes announced and 40 of them stored, 60 are asked for.
  // Because a read does not go past the current frame, the buffer holds no part of the next one.
  qsizetype wanted = connection.discardLeft;
  if (wanted == 0)
    wanted = (connection.header ? kIpcFrameHeaderSize + qsizetype(connection.header->byteCount)
                                : kIpcFrameHeaderSize) -
             connection.buffer.size();
  char chunk[8192];
  const ssize_t n =
      recv(connection.fd, chunk, size_t(std::min<qsizetype>(wanted, sizeof chunk)), MSG_DONTWAIT);
  if (n < 0 && errno == EINTR)
    return ReadOutcome::Partial;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return ReadOutcome::Drained;
  // 0 means the peer closed its end; the remaining negative results are errors that end the
  // connection too.
  if (n <= 0)
    return ReadOutcome::Ended;
  if (connection.discardLeft > 0) {
    // Cannot wrap below zero, since recv was asked for no more than discardLeft bytes.
    connection.discardLeft -= uint32_t(n);
    return ReadOutcome::Partial;
  }
  connection.buffer.append(chunk, n);
  if (!connection.header) {
    if (connection.buffer.size() < kIpcFrameHeaderSize)
      return ReadOutcome::Partial;
    if (!admitHeader(connection))
      return ReadOutcome::Ended;
    if (!connection.header)
      return ReadOutcome::Partial; // refused: its bytes are being thrown away
  }
  // A frame without payload is complete in the same call that admits its header. Waiting for
  // another call would make wanted 0, and a recv of 0 bytes returns 0, which reads as the peer's
  // end.
  const IpcFrameHeader header = *connection.header;
  if (connection.buffer.size() < kIpcFrameHeaderSize + qsizetype(header.byteCount))
    return ReadOutcome::Partial;
  frame = IpcFrame{header.kind,   header.msg,    header.code,
                   header.lParam, header.serial, connection.buffer.mid(kIpcFrameHeaderSize)};
  connection.buffer.clear();
  connection.header.reset();
  return ReadOutcome::Frame;
}

// Checks a complete header; false when the connection must end.
bool IpcEndpoint::admitHeader(Connection &connection) {
  const std::optional<IpcFrameHeader> header = decodeIpcFrameHeader(connection.buffer);
  if (!header) {
    qWarning("ipc: %s dropped a connection that sent a malformed frame", qPrintable(mClassName));
    return false;
  }
  // Results travel from this end to the peer, so one that arrives here breaks the protocol.
  if (header->kind == IpcFrameKind::Result) {
    qWarning("ipc: %s dropped a connection that sent a stray result", qPrintable(mClassName));
    return false;
  }
  if (isAllowed(header->msg, header->code, header->byteCount)) {
    connection.header = header;
    return true;
  }
  qWarning("ipc: %s refused message 0x%x code %u with %u bytes", qPrintable(mClassName),
           header->msg, header->code, header->byteCount);
  // A refused frame does not cost the connection: its payload is counted off so that the next
  // header is found at the right place. A Send is answered with 0 right away, before its payload
  // has been read. The return value is false only when that answer cannot be sent.
  connection.buffer.clear();
  connection.discardLeft = header->byteCount;
  return header->kind != IpcFrameKind::Send || queueResult(connection, *header, 0);
}

void IpcEndpoint::readFrom(int fd) {
  auto it = mConnections.find(fd);
  if (it == mConnections.end())
    return;
  Connection &connection = *it->second;
  // With the reader off, an event loop run inside a handler does not enter this method again for
  // the same connection through its reader.
  connection.reader->setEnabled(false);
  bool progressed = false;
  // One wake takes at most 64 reads of 8192 bytes, or 512 KiB; what remains in the kernel fires
  // the reader again. The loop also stops while a result is unsent, so a peer that does not
  // collect its results cannot make the outbox grow frame by frame.
  for (int reads = 0; reads < kReadsPerWake && connection.outbox.isEmpty(); ++reads) {
    IpcFrame frame;
    const ReadOutcome outcome = readSome(connection, frame);
    if (outcome == ReadOutcome::Ended) {
      dropConnection(fd);
      return;
    }
    if (outcome == ReadOutcome::Drained)
      break;
    progressed = true;
    if (outcome != ReadOutcome::Frame)
      continue;
    // Stopped before the handler runs, so the handler's own time is not counted as idleness of the
    // peer.
    connection.midFrameTimer->stop();
    if (!handleFrame(connection, frame)) {
      dropConnection(fd);
      return;
    }
  }
  // A frame is under way when part of it is stored or refused bytes are still to come. The timeout
  // counts from the last progress: a wake that brought nothing leaves a running timer as it is.
  const bool midFrame = !connection.buffer.isEmpty() || connection.discardLeft > 0;
  if (!midFrame)
    connection.midFrameTimer->stop();
  else if (progressed || !connection.midFrameTimer->isActive())
    connection.midFrameTimer->start(mLimits.midFrameTimeout);
  // A connection with results waiting is read again once they are taken.
  connection.reader->setEnabled(connection.outbox.isEmpty());
}

bool IpcEndpoint::handleFrame(Connection &connection, const IpcFrame &frame) {
  const IpcMessage message{frame.msg, frame.code, frame.lParam, frame.bytes,
                           frame.kind == IpcFrameKind::Send};
  const int64_t result = dispatch(message);
  if (!message.isSend)
    return true;
  // Of this header queueResult() uses the message, code and serial; the kind is replaced by
  // Result.
  return queueResult(connection,
                     IpcFrameHeader{frame.kind, frame.msg, frame.code, 0, frame.serial, 0}, result);
}

bool IpcEndpoint::isAllowed(uint32_t msg, uint32_t code, uint32_t byteCount) const {
  // The first rule for a message and code decides, even if a later one allows more. With maxBytes
  // 16, 16 bytes pass and 17 do not; a negative maxBytes refuses even an empty payload. The sign
  // is tested before the cast, because -1 would become 4294967295 and admit any size.
  for (const IpcAllowedCode &rule : mAllowed)
    if (rule.msg == msg && rule.code == code)
      return rule.maxBytes >= 0 && byteCount <= uint32_t(rule.maxBytes);
  return false;
}

int64_t IpcEndpoint::dispatch(const IpcMessage &message) {
  // Exceptions end here instead of passing through Qt's event loop. The sender then gets 0, the
  // same answer as for a refused message or an empty handler.
  try {
    return mHandler ? mHandler(message) : 0;
  } catch (const std::exception &e) {
    qWarning("ipc: %s handler failed: %s", qPrintable(mClassName), e.what());
  } catch (...) {
    qWarning("ipc: %s handler failed", qPrintable(mClassName));
  }
  return 0;
}

bool IpcEndpoint::queueResult(Connection &connection, const IpcFrameHeader &request,
                              int64_t result) {
  // The result travels in the lParam field, and the request's serial is copied so that the peer
  // can match the answer. Appending keeps the answers in the order of the requests.
  connection.outbox += encodeIpcFrame(
      IpcFrame{IpcFrameKind::Result, request.msg, request.code, result, request.serial, {}});
  return flushOutbox(connection);
}

// Sends what the peer takes without waiting; false when the peer is gone.
bool IpcEndpoint::flushOutbox(Connection &connection) {
  while (!connection.outbox.isEmpty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would end
    // the process by default.
    const ssize_t n = ::send(connection.fd, connection.outbox.constData(),
                             size_t(connection.outbox.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // The kernel may take part of the data: of 100 bytes with 60 taken, the last 40 stay for the
      // next round.
      connection.outbox.remove(0, n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    return false;
  }
  // On while bytes wait, so writeTo() goes on when the peer has made room, and off once the outbox
  // is empty.
  connection.writer->setEnabled(!connection.outbox.isEmpty());
  return true;
}

void IpcEndpoint::writeTo(int fd) {
  auto it = mConnections.find(fd);
  if (it == mConnections.end())
    return;
  Connection &connection = *it->second;
  if (!flushOutbox(connection)) {
    dropConnection(fd);
    return;
  }
  // readFrom() left the reader disabled when it stopped for the outbox; calling it here takes up
  // the input again and re-enables the reader.
  if (connection.outbox.isEmpty())
    readFrom(fd); // frames that arrived while the results waited
}

void IpcEndpoint::dropConnection(int fd) {
  auto it = mConnections.find(fd);
  if (it == mConnections.end())
    return;
  // The notifiers go before close(), so none of them watches a number that the kernel may hand out
  // again. The erase below frees the Connection, so callers must not touch their reference
  // afterwards.
  it->second->reader.reset();
  it->second->writer.reset();
  it->second->midFrameTimer.reset();
  close(fd);
  mConnections.erase(it);
  // Comes after the erase, so the count has already fallen below the limit when it is compared.
  resumeAccepting();
}

} // namespace qvplatform
