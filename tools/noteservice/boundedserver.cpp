/*
 * Puts a connection loop in the place of the library's thread pool, for plain and TLS connections
 * alike. When listening starts, the library asks for its task queue and gets the loop, which is
 * also remembered so that accepted sockets can be admitted to it. The loop calls back for one
 * request at a time, and the library's own request processing does the rest. The loop must
 * therefore exist before the first socket arrives.
 */
#include "boundedserver.h"

#include "connectionloop.h"

#include <sys/socket.h>

#include <memory>

namespace noteservice {

namespace {

// Parts of a millisecond are dropped: 5 s and 500900 us give 5500.
int toMs(time_t sec, time_t usec) { return int(sec * 1000 + usec / 1000); }

// The listening loop starts: connections that come at once wait in the
// kernel's queue (the library's holds 5, and a connection past it waits for
// its SYN to be sent again, a second and more), and the workers start.
serving::ConnectionLoop *startLoop(socket_t listening, size_t workers, int readMs, time_t idleSec,
                                   serving::RequestRunner run) {
  listen(listening, SOMAXCONN);
  return new serving::ConnectionLoop(
      workers, serving::LoopTimes{readMs, int(idleSec * 1000), 2 * readMs}, std::move(run));
}

} // namespace

BoundedServer::BoundedServer(size_t workers) {
  // The loop is built only when the library calls this, because the listening socket does not
  // exist yet in the constructor.
  new_task_queue = [this, workers] {
    m_loop = startLoop(
        svr_sock_, workers, toMs(read_timeout_sec_, read_timeout_usec_), keep_alive_timeout_sec_,
        [this](serving::Connection &connection, bool lastRequest, bool &closed) {
          return process_request(connection, lastRequest, closed,
                                 [&connection](httplib::Request &req) { connection.endHead(req); });
        });
    return m_loop;
  };
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  m_loop->admit(std::make_shared<serving::PlainConnection>(
      sock, toMs(read_timeout_sec_, read_timeout_usec_), keep_alive_max_count_));
  return true;
}

BoundedTlsServer::BoundedTlsServer(const char *certPath, const char *keyPath, size_t workers)
    : httplib::SSLServer(certPath, keyPath) {
  new_task_queue = [this, workers] {
    m_loop = startLoop(
        svr_sock_, workers, toMs(read_timeout_sec_, read_timeout_usec_), keep_alive_timeout_sec_,
        [this](serving::Connection &connection, bool lastRequest, bool &closed) {
          // The cast holds because this server admits only TlsConnection objects.
          SSL *ssl = static_cast<serving::TlsConnection &>(connection).ssl();
          return process_request(connection, lastRequest, closed,
                                 [ssl, &connection](httplib::Request &req) {
                                   req.ssl = ssl;
                                   connection.endHead(req);
                                 });
        });
    return m_loop;
  };
}

bool BoundedTlsServer::process_and_close_socket(socket_t sock) {
  m_loop->admit(std::make_shared<serving::TlsConnection>(
      ssl_context(), sock, toMs(read_timeout_sec_, read_timeout_usec_), keep_alive_max_count_));
  return true;
}

} // namespace noteservice
