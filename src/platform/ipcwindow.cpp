// The sending end of the message transport; see ipcwindow.h.
#include "platform/ipcwindow.h"

#include "platform/ipcframe.h"
#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"

#include <cerrno>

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

std::optional<int64_t> IpcWindow::send(uint32_t msg, uint32_t code, int64_t lParam,
                                       const QByteArray &bytes, std::chrono::milliseconds timeout) {
  const auto deadline = IpcClock::now() + timeout;
  std::lock_guard guard(mLock);
  const uint32_t serial = mNextSerial++;
  const IpcFrame frame{IpcFrameKind::Send, msg, code, lParam, serial, bytes};
  if (!writeFrameLocked(encodeIpcFrame(frame), timeout))
    return std::nullopt;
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

} // namespace qvplatform
