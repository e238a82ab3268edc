// A handle on another process's message window: the sending end of the
// message transport.
//
// Finding a window (IpcWindow::find) is connecting to the socket of its class
// (see ipcruntimedir.h); no window of that class runs when nobody listens
// there.  One handle keeps its connection, and the frames of one connection
// are handled by the receiver in the order they were written, so the posts
// and sends of one handle arrive in order.  A handle may be used from several
// threads; its lock keeps each frame, and each send with its result, whole.
//
//   post  writes the frame and returns; nothing comes back.
//   send  writes the frame and waits for the result frame with the same
//         serial; results of earlier sends that timed out are skipped.
//   SendRun  sends several messages, one send each, but writes up to
//         kSendAhead frames before it waits for the oldest result: the
//         receiver gets and answers the very frames the single sends would
//         give it, in the same order, while the sender waits for a run of
//         results instead of a round trip per message.  The bound keeps the
//         results unread by the sender few, so the receiver, which stops
//         reading while its results wait, never waits on the sender.  The
//         messages of a run may be handed over while they are still being
//         made (a search's answer while its query runs): queue() never
//         waits, it keeps what the bound holds back, and finish() waits for
//         the rest.  A run holds the handle's lock from start to finish.
//
// A failed write or the end of the connection marks the handle dead for
// good (isWindow() false); the caller finds the window again.  A send that
// only times out leaves the handle alive.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qvplatform {

constexpr std::chrono::milliseconds kIpcDefaultTimeout{5000};

class IpcWindow {
public:
  // The window of `className`, or nullptr when none runs.
  static std::unique_ptr<IpcWindow> find(const QString &className);

  ~IpcWindow();
  IpcWindow(const IpcWindow &) = delete;
  IpcWindow &operator=(const IpcWindow &) = delete;

  // True while the window's process keeps the connection open.
  bool isWindow();

  bool post(uint32_t msg, uint32_t code, int64_t lParam, const QByteArray &bytes = {},
            std::chrono::milliseconds timeout = kIpcDefaultTimeout);

  // The receiver's result; nullopt when the window is gone or the time-out
  // passed first.
  std::optional<int64_t> send(uint32_t msg, uint32_t code, int64_t lParam,
                              const QByteArray &bytes = {},
                              std::chrono::milliseconds timeout = kIpcDefaultTimeout);

  // A search's answer runs to hundreds of frames of about 1 KB.  With few in
  // flight, a receiver on a busy machine reads them all before the sender
  // runs again, and then waits for it; 64 frames and their results still
  // fit a local socket's buffers several times over.
  static constexpr size_t kSendAhead = 64;

  class SendRun {
  public:
    SendRun(SendRun &&) = default;
    ~SendRun() { finish(); }
    // Writes the message now when the bound allows, taking the results
    // already come without waiting for more; otherwise keeps it for later.
    void queue(QByteArray bytes);
    // Writes what is kept and waits for every result; the number of
    // messages whose result came back, in order (fewer than queued when the
    // window went away or a result took longer than the time-out).
    size_t finish();

  private:
    friend class IpcWindow;
    SendRun(IpcWindow &window, uint32_t msg, uint32_t code, int64_t lParam,
            std::chrono::milliseconds timeout);
    // Writes what the bound allows and reads results: those already come,
    // or, waiting, all of them; stops for good once the window is gone or
    // a result did not come in time.
    void pump(bool wait);

    IpcWindow *mWindow;
    std::unique_lock<std::mutex> mLock;
    uint32_t mMsg, mCode;
    int64_t mLParam;
    std::chrono::milliseconds mTimeout;
    std::deque<QByteArray> mKept;  // queued, not written yet
    std::deque<uint32_t> mWaiting; // serials written whose results are still to come
    size_t mAnswered = 0;
    bool mFailed = false;
  };
  SendRun startSends(uint32_t msg, uint32_t code, int64_t lParam,
                     std::chrono::milliseconds timeout = kIpcDefaultTimeout);

private:
  explicit IpcWindow(int fd);
  bool writeFrameLocked(const QByteArray &frame, std::chrono::milliseconds timeout);
  uint32_t writeSendLocked(uint32_t msg, uint32_t code, int64_t lParam, const QByteArray &bytes,
                           std::chrono::milliseconds timeout);
  // nullopt when the deadline passed first (the handle stays) or the
  // connection broke (the handle is dead).
  std::optional<int64_t> awaitResultLocked(uint32_t serial,
                                           std::chrono::steady_clock::time_point deadline);
  void closeLocked();

  std::mutex mLock;
  int mFd = -1;
  uint32_t mNextSerial = 1;
  QByteArray mReceived;
};

} // namespace qvplatform
