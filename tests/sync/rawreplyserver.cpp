// Raw loopback servers (rawreplyserver.h).
#include "rawreplyserver.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(int &APort) {
  // The port stays 0 in the address, which lets the system choose a free one; getsockname reads it
  // back. The caller closes the returned socket.
  APort = 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    APort = ntohs(address.sin_port);
  return listener;
}

OneReplyServer::OneReplyServer(std::string AReply) : fReply(std::move(AReply)) {
  fListener = ListenOnLoopback(fPort);
  if (fPort == 0)
    return;
  fThread = std::thread([this] {
    const int peer = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
      return;
    char request[4096];
    // The reply waits for the first bytes of the request. MSG_NOSIGNAL keeps a departed client
    // from ending the test process.
    if (recv(peer, request, sizeof request, 0) > 0)
      send(peer, fReply.data(), fReply.size(), MSG_NOSIGNAL);
    close(peer);
  });
}

OneReplyServer::~OneReplyServer() {
  // Wakes a thread still waiting in accept4, or the join would hang. The socket is closed only
  // after the thread has ended.
  shutdown(fListener, SHUT_RDWR);
  if (fThread.joinable())
    fThread.join();
  close(fListener);
}
