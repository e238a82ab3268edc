// The sending end of the message transport; see ipcwindow.h.
#include "platform/ipcwindow.h"

#include "platform/ipcframe.h"
#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"

#include <cerrno>
#include <deque>

#include <sys/socket.h>
#include <unistd.h>

namespace qvplatform {

std::unique_ptr<IpcWindow> IpcWindow::find(const QString &className) {
  const QString path = ipcSocketPath(className);
  if (path.isEmpty())
    return nullptr;
  const int fd = ipcConnect(path);
  if (fd < 0)
    return nullptr;
  return std::unique_ptr<IpcWindow>(new IpcWindow(fd));
}

IpcWindow::IpcWindow(int fd) : mFd(fd) {}

IpcWindow::~IpcWindow() {
  std::lock_guard guard(mLock);
  closeLocked();
}

void IpcWindow::closeLocked() {
  if (mFd >= 0)
    close(mFd);
  mFd = -1;
}

bool IpcWindow::isWindow() {
  std::lock_guard guard(mLock);
  if (mFd < 0)
    return false;
  char probe;
  const ssize_t n = recv(mFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
    return true;
  closeLocked();
  return false;
}

bool IpcWindow::writeFrameLocked(const QByteArray &frame, std::chrono::milliseconds timeout) {
  if (mFd < 0)
    return false;
  if (ipcWriteAll(mFd, frame, IpcClock::now() + timeout))
    return true;
  closeLocked();
  return false;
}

bool IpcWindow::post(uint32_t msg, uint32_t code, int64_t lParam, const QByteArray &bytes,
                     std::chrono::milliseconds timeout) {
  const IpcFrame frame{IpcFrameKind::Post, msg, code, lParam, 0, bytes};
  std::lock_guard guard(mLock);
  return writeFrameLocked(encodeIpcFrame(frame), timeout);
}

// The serial of the send frame written; 0 when the write failed.
uint32_t IpcWindow::writeSendLocked(uint32_t msg, uint32_t code, int64_t lParam,
                                    const QByteArray &bytes, std::chrono::milliseconds timeout) {
  const uint32_t serial = mNextSerial++;
  const IpcFrame frame{IpcFrameKind::Send, msg, code, lParam, serial, bytes};
  return writeFrameLocked(encodeIpcFrame(frame), timeout) ? serial : 0;
}

std::optional<int64_t> IpcWindow::awaitResultLocked(uint32_t serial,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = IpcClock::now() + timeout;
  for (;;) {
    IpcFrame reply;
    const IpcReadStatus status = ipcReadFrame(mFd, mReceived, deadline, reply);
    if (status == IpcReadStatus::Broken)
      closeLocked();
    if (status != IpcReadStatus::Frame)
      return std::nullopt;
    if (reply.kind == IpcFrameKind::Result && reply.serial == serial)
      return reply.lParam;
  }
}

std::optional<int64_t> IpcWindow::send(uint32_t msg, uint32_t code, int64_t lParam,
                                       const QByteArray &bytes, std::chrono::milliseconds timeout) {
  std::lock_guard guard(mLock);
  const uint32_t serial = writeSendLocked(msg, code, lParam, bytes, timeout);
  if (serial == 0)
    return std::nullopt;
  return awaitResultLocked(serial, timeout);
}

size_t IpcWindow::sendEach(uint32_t msg, uint32_t code, int64_t lParam,
                           const QList<QByteArray> &texts, std::chrono::milliseconds timeout) {
  std::lock_guard guard(mLock);
  std::deque<uint32_t> waiting; // serials written whose results are still to come
  size_t written = 0, answered = 0;
  while (answered < size_t(texts.size())) {
    if (written < size_t(texts.size()) && waiting.size() < kSendAhead) {
      const uint32_t serial =
          writeSendLocked(msg, code, lParam, texts[qsizetype(written)], timeout);
      if (serial == 0)
        return answered;
      waiting.push_back(serial);
      ++written;
    } else if (awaitResultLocked(waiting.front(), timeout)) {
      waiting.pop_front();
      ++answered;
    } else {
      return answered;
    }
  }
  return answered;
}

} // namespace qvplatform
