// Servers whose connections read a request's head (its request line and
// header fields) under a byte limit.
//
// The HTTP library reads a line until its end, however long it grows, and
// takes any number of header fields; its own limits are checked only once a
// line is whole.  A connection that sends a line or a head that never ends
// would grow the service's memory without bound.  So the connection loop is
// ours: each connection is read through a stream that counts what the
// library takes from it from the first byte of a request until its head is
// parsed, and fails the read once kMaxRequestHead is reached.  The library
// then ends the request (a head cut inside its fields is answered 400) and
// the connection is closed.  Bodies are not counted here: the
// payload limit and the body gate judge them.
//
// A whole head also has one deadline, the read time-out from its first
// byte, and so has a TLS handshake: a read time-out alone restarts with
// every byte, and a connection sending a byte now and then would hold a
// worker for as long as it liked.  A TLS connection's socket is
// non-blocking, so that no wait inside OpenSSL outlasts the deadline.
//
// The loop otherwise does what the library's own does: keep-alive up to the
// configured count and idle time, read and write time-outs, and a clean TLS
// shutdown after a good run.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace noteservice {

// The largest request head a connection may send: far above any the client
// makes (its longest header is the token), far below what would matter.
constexpr size_t kMaxRequestHead = size_t(64) << 10;

class BoundedServer : public httplib::Server {
private:
  bool process_and_close_socket(socket_t sock) override;
};

class BoundedTlsServer : public httplib::SSLServer {
public:
  BoundedTlsServer(const char *certPath, const char *keyPath);

private:
  bool process_and_close_socket(socket_t sock) override;
};

} // namespace noteservice
