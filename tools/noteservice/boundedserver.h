// Servers whose connections can hold a worker only while a request is
// served, and a request only within one deadline.
//
// The library's own loop gives each connection a worker from its accept
// on: for its TLS handshake, while it waits for a request's first byte,
// while it sends its head, and for as long as it has pipelined requests.
// A peer with a few hundred silent or trickling connections would hold
// every worker, and the connections behind them would wait in a queue
// without a limit.  So the loop is ours: the library's listening thread
// only accepts, and each connection goes to a connection loop
// (connectionloop.h) that holds it without a worker until a whole request
// head has come, hands it to a worker for that one request, and takes it
// back after.  Each connection is read and written through a stream
// (servingconnection.h) whose waits end at the request's deadline, and
// which fails a read once a head passes kMaxRequestHead: the library then
// ends the request (a head cut inside its fields is answered 400) and the
// connection is closed.  Bodies are not counted there: the payload limit
// and the body gate judge them.
//
// The loop otherwise does what the library's own does: keep-alive up to the
// configured count and idle time, and a clean TLS shutdown after a good
// run.  The kernel's queue of connections not yet taken is the system's
// largest (the library's holds 5): many connections at once are taken in
// turn, not left to send their SYN again a second later.
#pragma once

#include "servingconnection.h"

#include <httplib.h>

#include <cstddef>

namespace noteservice {

namespace serving {
class ConnectionLoop;
} // namespace serving

class BoundedServer : public httplib::Server {
public:
  // `workers`: how many requests are served at once.
  explicit BoundedServer(size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

private:
  bool process_and_close_socket(socket_t sock) override;

  serving::ConnectionLoop *m_loop = nullptr; // the running loop's, made by new_task_queue
};

class BoundedTlsServer : public httplib::SSLServer {
public:
  BoundedTlsServer(const char *certPath, const char *keyPath,
                   size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

private:
  bool process_and_close_socket(socket_t sock) override;

  serving::ConnectionLoop *m_loop = nullptr;
};

} // namespace noteservice
