// Servers on a loopback port of their own that speak raw bytes, for replies
// a real HTTP server would never make.
#pragma once

#include <QString>

#include <string>
#include <thread>

// A socket listening on a free loopback port, which goes to APort (0 when
// none could be had).
int ListenOnLoopback(int &APort);

// A server that answers one connection with a reply of its own making.
class OneReplyServer {
public:
  explicit OneReplyServer(std::string AReply);
  ~OneReplyServer();
  OneReplyServer(const OneReplyServer &) = delete;
  OneReplyServer &operator=(const OneReplyServer &) = delete;

  int Port() const { return fPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(fPort); }

private:
  std::string fReply;
  int fListener = -1;
  int fPort = 0;
  std::thread fThread;
};
