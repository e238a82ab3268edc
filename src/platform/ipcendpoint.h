// A message window that other processes can find: the receiving end of the
// message transport.
//
// The endpoint listens on the socket of its class (see ipcruntimedir.h) and
// serves every connection on the event loop of the thread that created it
// (the UI loop), one frame at a time and in the order each connection wrote
// them.  For each frame, in this order:
//   1. The peer was admitted when it connected only if it runs as this user
//      (SO_PEERCRED); other peers are cut off at once.
//   2. A frame that breaks the layout (ipcframe.h) ends its connection.
//   3. Only the (message, code) pairs the owner listed are let in, each with
//      its own bound on the byte count; anything else is logged and dropped,
//      and a send gets the result 0.
//   4. The handler runs on the UI loop; for a send, its result goes back as
//      the result frame.
// A handler must not destroy its own endpoint; it may start nested event
// loops (a connection is not read again while one of its frames is handled).
//
// One endpoint per class runs at a time: creating one while another process
// listens on the class's socket fails; a socket file left by a process that
// died is replaced.
#pragma once

#include "platform/ipcframe.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;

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

class IpcEndpoint : public QObject {
public:
  // The window of `className`, or nullptr when the class is taken or its
  // socket cannot be made.
  static std::unique_ptr<IpcEndpoint>
  create(const QString &className, std::vector<IpcAllowedCode> allowed, IpcHandler handler);
  ~IpcEndpoint() override;

  QString className() const { return mClassName; }

private:
  struct Connection {
    int fd = -1;
    QByteArray buffer;
    std::unique_ptr<QSocketNotifier> notifier;
  };

  IpcEndpoint(QString className, std::vector<IpcAllowedCode> allowed, IpcHandler handler);
  bool listenOn(const QString &path);
  void acceptPending();
  void readFrom(int fd);
  bool receiveInto(Connection &connection);
  bool handleFrame(Connection &connection, const IpcFrame &frame);
  bool isAllowed(const IpcMessage &message) const;
  int64_t dispatch(const IpcMessage &message);
  void dropConnection(int fd);

  QString mClassName;
  QString mPath;
  std::vector<IpcAllowedCode> mAllowed;
  IpcHandler mHandler;
  int mListenFd = -1;
  dev_t mSocketDev = 0;
  ino_t mSocketIno = 0;
  std::unique_ptr<QSocketNotifier> mListenNotifier;
  std::map<int, std::unique_ptr<Connection>> mConnections;
};

} // namespace qvplatform
