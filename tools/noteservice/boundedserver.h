// Servers whose connections can hold a worker only while a request is
// served, and a request only within one deadline.
//
// The HTTP library reads a line until its end, however long it grows, and
// takes any number of header fields; its own limits are checked only once a
// line is whole.  A connection that sends a line or a head that never ends
// would grow the service's memory without bound.  So the connection loop is
// ours: each connection is read through a stream that counts what the
// library takes from it from the first byte of a request until its head is
// parsed, and fails the read once kMaxRequestHead is reached.  The library
// then ends the request (a head cut inside its fields is answered 400) and
// the connection is closed.  Bodies are not counted here: the payload limit
// and the body gate judge them.
//
// A whole request, head and body, has one deadline: the read time-out from
// its first byte, and for a body announced with its length a second more
// for every kMinBodyRate bytes of it.  Only the peer's time counts: the
// time the server takes between the head and the body (its own checks, a
// test's planned delay) moves the deadline on by as much.  A read time-out
// alone restarts with every byte, and a connection sending a byte now and
// then would hold a worker for as long as it liked.  A TLS handshake has
// the read time-out as its deadline too; a TLS connection's socket is
// non-blocking, so that no wait inside OpenSSL outlasts it.
//
// Between requests a connection holds no worker: a kept-alive connection
// (and a new one before its first request, once a TLS one made its
// handshake) waits in one waiting thread, which
// hands it to a worker once its next request's bytes come and closes it at
// the keep-alive idle time.  So connections that idle, or send whole
// requests now and then, cost a socket each and never keep a request from
// the workers, and a slow one holds its worker no longer than a deadline.
// The kernel's queue of connections not yet taken is the system's largest
// (the library's holds 5): many connections at once are taken in turn,
// not left to send their SYN again a second later.
//
// The loop otherwise does what the library's own does: keep-alive up to the
// configured count and idle time, write time-outs, and a clean TLS shutdown
// after a good run.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace noteservice {

// The largest request head a connection may send: far above any the client
// makes (its longest header is the token), far below what would matter.
constexpr size_t kMaxRequestHead = size_t(64) << 10;
// The slowest a body may come on average, in bytes a second: far below what
// loopback carries, even to a program built with sanitizers.
constexpr size_t kMinBodyRate = size_t(1) << 20;

namespace serving {
class ConnectionQueue;
} // namespace serving

class BoundedServer : public httplib::Server {
public:
  // `workers`: how many requests are served at once.
  explicit BoundedServer(size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

private:
  bool process_and_close_socket(socket_t sock) override;

  serving::ConnectionQueue *m_queue = nullptr; // the running loop's, made by new_task_queue
};

class BoundedTlsServer : public httplib::SSLServer {
public:
  BoundedTlsServer(const char *certPath, const char *keyPath,
                   size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

private:
  bool process_and_close_socket(socket_t sock) override;

  serving::ConnectionQueue *m_queue = nullptr;
};

} // namespace noteservice
