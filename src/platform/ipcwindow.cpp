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

// Sends messages to another process's window over one connected socket: as posts, as single sends
// that wait for their result, or as a run of sends with several results outstanding. Each send
// carries a serial, by which awaitResultLocked picks out its result. The functions ending in
// Locked expect mLock to be held; a SendRun holds it from its construction until finish. A failed
// write or a broken read closes the socket, and later writes then fail at once.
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
  // Peeking leaves the byte in place for the next result read. A return of 0 means the peer has
  // closed, while EAGAIN means the connection is open with nothing to read.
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
  // A time-out may have cut the frame short, and the peer would take the next frame's header for
  // the missing bytes, so the connection cannot be used again.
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
                                                    IpcClock::time_point deadline) {
  for (;;) {
    IpcFrame reply;
    const IpcReadStatus status = ipcReadFrame(mFd, mReceived, deadline, reply);
    if (status == IpcReadStatus::Broken)
      closeLocked();
    // A time-out leaves the socket open. If send 7 times out and its result arrives during the
    // wait for 8, the serial test below skips it and reads on.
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
  // Writing and waiting each get the full time-out, so a send can take about twice that long once
  // it has the lock.
  return awaitResultLocked(serial, IpcClock::now() + timeout);
}

IpcWindow::SendRun::SendRun(IpcWindow &window, uint32_t msg, uint32_t code, int64_t lParam,
                            std::chrono::milliseconds timeout)
    : mWindow(&window), mLock(window.mLock), mMsg(msg), mCode(code), mLParam(lParam),
      mTimeout(timeout) {}

IpcWindow::SendRun IpcWindow::startSends(uint32_t msg, uint32_t code, int64_t lParam,
                                         std::chrono::milliseconds timeout) {
  return SendRun(*this, msg, code, lParam, timeout);
}

// Without waiting, a result not come yet ends the reading; waiting, it must
// come within the time-out.
void IpcWindow::SendRun::pump(bool wait) {
  while (!mFailed && (!mKept.empty() || (wait && !mWaiting.empty()))) {
    // Sending goes first until kSendAhead results are outstanding; after that, one result must be
    // read before the next kept item goes out.
    if (!mKept.empty() && mWaiting.size() < kSendAhead) {
      const uint32_t serial =
          mWindow->writeSendLocked(mMsg, mCode, mLParam, mKept.front(), mTimeout);
      mFailed = serial == 0;
      if (serial != 0)
        mWaiting.push_back(serial);
      mKept.pop_front();
      continue;
    }
    const auto deadline = wait ? IpcClock::now() + mTimeout : IpcClock::now();
    // Results are awaited in sending order. This needs a peer that answers in order, since waiting
    // for one serial discards any other result that is read.
    if (!mWindow->awaitResultLocked(mWaiting.front(), deadline)) {
      // When not waiting, a missing result is normal and the run goes on, unless the read closed
      // the socket; when waiting, it ends the run.
      mFailed = wait || mWindow->mFd < 0;
      return;
    }
    mWaiting.pop_front();
    // This counts results of any value, including the 0 a receiver gives for a refused frame.
    ++mAnswered;
  }
}

void IpcWindow::SendRun::queue(QByteArray bytes) {
  // Bytes queued after a failure or after finish are dropped without notice; the count from finish
  // shows how many sends were answered.
  if (mFailed || !mLock.owns_lock())
    return;
  mKept.push_back(std::move(bytes));
  pump(false);
}

size_t IpcWindow::SendRun::finish() {
  if (!mLock.owns_lock())
    return mAnswered;
  pump(true);
  // After a failure both queues may still hold entries, which are given up here before the lock
  // lets other callers use the window.
  mKept.clear();
  mWaiting.clear();
  mLock.unlock();
  return mAnswered;
}

} // namespace qvplatform
