// A message window that other processes can find: the receiving end of the
// message transport.
//
// The endpoint listens on the socket of its class (see ipcruntimedir.h) and
// serves every connection on the event loop of the thread that created it
// (the UI loop), one frame at a time and in the order each connection wrote
// them.  For each frame, in this order:
//   1. The peer was admitted when it connected only if it runs as this user
//      (SO_PEERCRED); other peers are cut off at once.
//   2. A header that breaks the layout (ipcframe.h) ends its connection.
//   3. As soon as the header is in, and before any of its bytes are kept,
//      the (message, code) pair must be one the owner listed and the byte
//      count within that pair's bound; anything else is logged, its bytes
//      are read and thrown away, and a send gets the result 0.
//   4. The handler runs on the UI loop; for a send, its result goes back as
//      the result frame.
// A handler must not destroy its own endpoint; it may start nested event
// loops (a connection is not read again while one of its frames is handled).
//
// No peer can hold up the UI loop or the other peers:
//   - At most IpcEndpointLimits::maxConnections connections are open; at the
//     cap (or when the process runs out of descriptors) the endpoint stops
//     accepting until a connection ends, so further peers wait in the
//     listen queue instead of making the loop spin.
//   - A connection that stops sending in the middle of a frame for
//     midFrameTimeout is dropped; one idle between frames is not.
//   - Results are never waited for: what the peer's socket does not take at
//     once is queued, and the connection is not read again until the queue
//     is empty (so a peer that does not read its results only stalls
//     itself, and the queue stays small).
//
// One endpoint per class runs at a time: creating one while another process
// listens on the class's socket fails; a socket file left by a process that
// died is replaced.
#pragma once

#include "platform/ipcframe.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace qvplatform {

struct IpcMessage {
  uint32_t msg = 0;
  uint32_t code = 0;
  int64_t lParam = 0;
  QByteArray bytes;
  bool isSend = false;
};

struct IpcAllowedCode {
  uint32_t msg = 0;
  uint32_t code = 0;
  int maxBytes = 0;
};

using IpcHandler = std::function<int64_t(const IpcMessage &)>;

struct IpcEndpointLimits {
  int maxConnections = 16;
  std::chrono::milliseconds midFrameTimeout{10000};
};

class IpcEndpoint : public QObject {
public:
  // The window of `className`, or nullptr when the class is taken or its
  // socket cannot be made.
  static std::unique_ptr<IpcEndpoint> create(const QString &className,
                                             std::vector<IpcAllowedCode> allowed,
                                             IpcHandler handler, IpcEndpointLimits limits = {});
  ~IpcEndpoint() override;

  QString className() const { return mClassName; }
  int connectionCount() const { return int(mConnections.size()); }

private:
  struct Connection {
    int fd = -1;
    uint64_t serial = 0;                  // tells connections on a reused descriptor apart
    QByteArray buffer;                    // the header, then the frame's bytes
    std::optional<IpcFrameHeader> header; // the admitted header of the frame being read
    uint32_t discardLeft = 0;             // bytes of a refused frame still to throw away
    QByteArray outbox;                    // results the peer has not taken yet
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    std::unique_ptr<QTimer> midFrameTimer;
  };
  enum class ReadOutcome { Partial, Frame, Drained, Ended };

  IpcEndpoint(QString className, std::vector<IpcAllowedCode> allowed, IpcHandler handler,
              IpcEndpointLimits limits);
  bool listenOn(const QString &path);
  void acceptPending();
  void pauseAccepting(std::chrono::milliseconds retryAfter);
  void resumeAccepting();
  void addConnection(int fd);
  void readFrom(int fd);
  ReadOutcome readSome(Connection &connection, IpcFrame &frame);
  bool admitHeader(Connection &connection);
  bool handleFrame(Connection &connection, const IpcFrame &frame);
  bool isAllowed(uint32_t msg, uint32_t code, uint32_t byteCount) const;
  int64_t dispatch(const IpcMessage &message);
  bool queueResult(Connection &connection, const IpcFrameHeader &request, int64_t result);
  bool flushOutbox(Connection &connection);
  void writeTo(int fd);
  void dropConnection(int fd);

  QString mClassName;
  QString mPath;
  std::vector<IpcAllowedCode> mAllowed;
  IpcHandler mHandler;
  IpcEndpointLimits mLimits;
  int mListenFd = -1;
  dev_t mSocketDev = 0;
  ino_t mSocketIno = 0;
  std::unique_ptr<QSocketNotifier> mListenNotifier;
  std::map<int, std::unique_ptr<Connection>> mConnections;
  uint64_t mConnectionSerial = 0;
};

} // namespace qvplatform
