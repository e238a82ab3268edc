// The local HTTP server of the HTTP targets (fuzzserver.h).
#include "fuzzserver.h"

#include "fuzzenv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvfuzz {

namespace {

// Long enough for a client's next connection, short enough that a target's
// end does not wait for it.
constexpr int AcceptPollMs = 20;

uint16_t sPort = 0;

// The process's listening socket, made once; its port goes to sPort.
int Listener() {
  static int fd = -1;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      Finding("the local server cannot listen");
    sPort = ntohs(address.sin_port);
  }
  return fd;
}

// Reads the request head of AConnection and answers AReply.
void Answer(int AConnection, const QByteArray &AReply) {
  QByteArray request;
  char buffer[4096];
  while (!request.contains("\r\n\r\n") && request.size() < 65536) {
    const ssize_t got = ::recv(AConnection, buffer, sizeof buffer, 0);
    if (got <= 0)
      break;
    request.append(buffer, got);
  }
  for (qsizetype sent = 0; sent < AReply.size();) {
    const ssize_t put =
        ::send(AConnection, AReply.constData() + sent, size_t(AReply.size() - sent), MSG_NOSIGNAL);
    if (put <= 0)
      break;
    sent += put;
  }
  ::shutdown(AConnection, SHUT_RDWR);
  ::close(AConnection);
}

} // namespace

TLocalServer::TLocalServer(QByteArray AReply)
    : fReply(std::move(AReply)), fListener(Listener()), fThread([this] { Serve(); }) {}

uint16_t TLocalServer::Port() {
  Listener();
  return sPort;
}

TLocalServer::~TLocalServer() {
  fStop = true;
  fThread.join();
}

void TLocalServer::Serve() {
  while (!fStop) {
    pollfd ready{fListener, POLLIN, 0};
    if (::poll(&ready, 1, AcceptPollMs) <= 0)
      continue;
    const int connection = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0)
      Answer(connection, fReply);
  }
}

} // namespace qvfuzz
