// The HTTP session's reply handling: the input is served, as it stands, as
// the whole reply of a local server to one GET of the session's client
// (TQVHTTP: status line, headers, chunked and compressed bodies, the sink),
// and the body is read as the session reads a service's answer
// (ParseUtf8JsonReply).  Checks: a failed transfer says why; no body block
// comes for a reply that has no status.
#include "fuzzenv.h"

#include "sync/httptext.h"
#include "sync/tqvhttp.h"

#include <QJsonValue>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// The local server's listening socket, made once; its port.
int Listener(uint16_t &APort) {
  static int fd = -1;
  static uint16_t port = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      qvfuzz::Finding("the local server cannot listen");
    port = ntohs(address.sin_port);
  }
  APort = port;
  return fd;
}

// Takes one connection, reads its request head and answers AReply.
void ServeOnce(int AListener, const QByteArray &AReply) {
  const int connection = ::accept4(AListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0)
    return;
  QByteArray request;
  char buffer[4096];
  while (!request.contains("\r\n\r\n") && request.size() < 65536) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0)
      break;
    request.append(buffer, got);
  }
  for (qsizetype sent = 0; sent < AReply.size();) {
    const ssize_t put =
        ::send(connection, AReply.constData() + sent, size_t(AReply.size() - sent), MSG_NOSIGNAL);
    if (put <= 0)
      break;
    sent += put;
  }
  ::shutdown(connection, SHUT_RDWR);
  ::close(connection);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint16_t port = 0;
  const int listener = Listener(port);
  const QByteArray reply = qvfuzz::Bytes(data, size);
  std::thread server(ServeOnce, listener, reply);
  TQVHTTP http;
  http.SetConnectTimeout(5000);
  http.SetReadTimeout(5000);
  http.SetAcceptEncoding(QStringLiteral("gzip, deflate"));
  http.SetHandleRedirects(false);
  QByteArray body;
  bool blockWithoutStatus = false;
  const TQVHttpResult result =
      http.Get(QStringLiteral("http://127.0.0.1:%1/api").arg(port), {QStringLiteral("Accept: */*")},
               [&](int32_t AStatus, const char *AData, size_t ALength) {
                 blockWithoutStatus = blockWithoutStatus || AStatus == 0;
                 body.append(AData, qsizetype(ALength));
                 return body.size() < 16 * 1024 * 1024;
               });
  server.join();
  if (!result.Completed && !result.Aborted && result.Error.isEmpty())
    qvfuzz::Finding("a failed transfer without an error");
  if (blockWithoutStatus)
    qvfuzz::Finding("a body block of a reply without a status");
  ParseUtf8JsonReply(body);
  return 0;
}
