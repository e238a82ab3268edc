#include "boundedserver.h"

#include "bodygate.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace noteservice {

namespace {

// How often the waiting thread looks for connections past their idle time.
constexpr int kIdleCheckMs = 100;
constexpr int kEventsAtOnce = 64;

bool pollFor(socket_t sock, short events, int ms) {
  pollfd p{sock, events, 0};
  int rc;
  while ((rc = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return rc > 0;
}

// Runs one TLS call on a non-blocking socket until it gives bytes or fails,
// waiting for the socket as the call asks, each wait at most what waitMs
// gives at that moment: a peer that trickles a record's bytes never holds
// a call past its time.  Returns the call's last result.
int tlsCall(SSL *ssl, socket_t sock, const std::function<int()> &call,
            const std::function<int()> &waitMs) {
  for (;;) {
    const int n = call();
    if (n > 0)
      return n;
    const int error = SSL_get_error(ssl, n);
    const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                         : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                         : 0;
    if (events == 0 || !pollFor(sock, events, waitMs()))
      return n;
  }
}

// Milliseconds left until `deadline`; 0 once it passed.
int msUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return int(std::max<int64_t>(left.count(), 0));
}

int toMs(time_t sec, time_t usec) {
  return int(sec * 1000 + usec / 1000);
}

void setTimeout(socket_t sock, int option, int ms) {
  const timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
}

void addressOf(socket_t sock, bool peer, std::string &ip, int &port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr *>(&a), &len)
                      : getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len);
  char host[NI_MAXHOST];
  if (rc != 0 || getnameinfo(reinterpret_cast<sockaddr *>(&a), len, host, sizeof host, nullptr, 0,
                             NI_NUMERICHOST) != 0)
    return;
  ip = host;
  if (a.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
  else if (a.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
}

// The TLS handshake, as a whole under one read time-out.  The socket stays
// non-blocking after it: every TLS call waits through tlsCall.
bool acceptTls(SSL *ssl, socket_t sock, int readMs) {
  const int flags = fcntl(sock, F_GETFL);
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readMs);
  return tlsCall(
             ssl, sock, [ssl] { return SSL_accept(ssl); },
             [deadline] { return msUntil(deadline); }) == 1;
}

} // namespace

namespace serving {

// One connection: its socket, its bytes read ahead, its request deadline
// and, below it, how it receives and sends (plain or TLS).  It closes its
// socket when it goes; it lives while a worker serves it or the waiting
// thread holds it.
class Connection : public httplib::Stream {
public:
  Connection(socket_t sock, int readTimeoutMs, int writeTimeoutMs, size_t requests, int idleMs)
      : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs),
        m_requestsLeft(requests), m_idleMs(idleMs) {
    // A floor under every receive and send.
    setTimeout(sock, SO_RCVTIMEO, readTimeoutMs);
    setTimeout(sock, SO_SNDTIMEO, writeTimeoutMs);
  }
  ~Connection() override {
    shutdown(m_sock, SHUT_RDWR);
    close(m_sock);
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // The head's budget and the request's deadline start.
  void beginRequest() {
    m_headLeft = kMaxRequestHead;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    m_serverSince.reset();
    m_inHead = true;
  }
  // The head is parsed: a body announced with its length gets its time,
  // and the server's own time until it reads the body starts.
  void endHead(const httplib::Request &req) {
    m_inHead = false;
    // No body the body gate lets through is longer than kMaxBody.
    if (const std::optional<size_t> length = announcedLength(req))
      m_deadline += std::chrono::milliseconds(std::min(*length, kMaxBody) / (kMinBodyRate / 1000));
    m_serverSince = std::chrono::steady_clock::now();
  }
  // A read failed: over the head's budget, past the deadline, or the
  // peer's end or error.  The request is broken and the connection ends.
  bool readFailed() const { return m_readFailed; }

  // True when bytes of a request (or the peer's end) are at hand now.
  bool requestBytesWaiting() const { return hasBuffered() || waitFor(POLLIN, 0); }
  bool requestsLeft() const { return m_requestsLeft > 0; }
  // Counts a request served; true when it is the connection's last.
  bool takeRequest() { return --m_requestsLeft == 0; }
  int idleMs() const { return m_idleMs; }
  void setLastRequestOk(bool ok) { m_lastRequestOk = ok; }

  bool is_readable() const override { return hasBuffered() || waitFor(POLLIN, readWaitMs()); }
  bool is_writable() const override { return waitFor(POLLOUT, writeWaitMs()); }

  ssize_t read(char *ptr, size_t size) override {
    resumeDeadline();
    if (m_inHead) {
      if (m_headLeft == 0) {
        m_readFailed = true;
        return -1;
      }
      size = std::min(size, m_headLeft);
    }
    if (!hasBuffered() && !waitFor(POLLIN, readWaitMs())) {
      m_readFailed = true;
      return -1;
    }
    const ssize_t n = readBuffered(ptr, size);
    if (n <= 0)
      m_readFailed = true;
    else if (m_inHead)
      m_headLeft -= size_t(n);
    return n;
  }

  ssize_t write(const char *ptr, size_t size) override {
    return send(ptr, std::min<size_t>(size, INT_MAX));
  }

  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    addressOf(m_sock, true, ip, port);
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    addressOf(m_sock, false, ip, port);
  }
  socket_t socket() const override { return m_sock; }

protected:
  virtual ssize_t receive(char *ptr, size_t size) = 0;
  virtual ssize_t send(const char *ptr, size_t size) = 0;
  // Bytes already received below this stream (decrypted TLS records).
  virtual bool hasPending() const { return false; }

  bool waitFor(short events, int ms) const { return pollFor(m_sock, events, ms); }

  // How long a read may still wait for the peer: until the request's
  // deadline.
  int readWaitMs() const { return msUntil(m_deadline); }
  int writeWaitMs() const { return m_writeTimeoutMs; }
  bool lastRequestOk() const { return m_lastRequestOk; }

  const socket_t m_sock;

private:
  bool hasBuffered() const { return m_begin < m_end || hasPending(); }

  // The time the server took between the head and this read was its own:
  // the deadline moves on by it.
  void resumeDeadline() {
    if (!m_serverSince)
      return;
    m_deadline += std::chrono::steady_clock::now() - *m_serverSince;
    m_serverSince.reset();
  }

  ssize_t readBuffered(char *ptr, size_t size) {
    if (m_begin == m_end) {
      if (size >= sizeof m_buffer)
        return receive(ptr, size);
      const ssize_t n = receive(m_buffer, sizeof m_buffer);
      if (n <= 0)
        return n;
      m_begin = 0;
      m_end = size_t(n);
    }
    const size_t n = std::min(size, m_end - m_begin);
    memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    return ssize_t(n);
  }

  const int m_readTimeoutMs;
  const int m_writeTimeoutMs;
  char m_buffer[4096];
  size_t m_begin = 0, m_end = 0; // the unread part of m_buffer
  size_t m_headLeft = kMaxRequestHead;
  std::chrono::steady_clock::time_point m_deadline;
  std::optional<std::chrono::steady_clock::time_point> m_serverSince;
  size_t m_requestsLeft;
  const int m_idleMs;
  bool m_inHead = false;
  bool m_readFailed = false;
  bool m_lastRequestOk = false;
};

class PlainConnection : public Connection {
public:
  using Connection::Connection;

protected:
  ssize_t receive(char *ptr, size_t size) override {
    ssize_t n;
    while ((n = recv(m_sock, ptr, size, 0)) < 0 && errno == EINTR) {
    }
    return n;
  }
  ssize_t send(const char *ptr, size_t size) override {
    ssize_t n;
    while ((n = ::send(m_sock, ptr, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n;
  }
};

class TlsConnection : public Connection {
public:
  TlsConnection(SSL *ssl, socket_t sock, int readTimeoutMs, int writeTimeoutMs, size_t requests,
                int idleMs)
      : Connection(sock, readTimeoutMs, writeTimeoutMs, requests, idleMs), m_ssl(ssl) {}
  ~TlsConnection() override {
    if (lastRequestOk())
      SSL_shutdown(m_ssl);
    SSL_free(m_ssl);
  }

  SSL *ssl() const { return m_ssl; }

protected:
  ssize_t receive(char *ptr, size_t size) override {
    const int n = tlsCall(
        m_ssl, m_sock, [&] { return SSL_read(m_ssl, ptr, int(std::min<size_t>(size, INT_MAX))); },
        [this] { return readWaitMs(); });
    if (n > 0)
      return n;
    return SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  ssize_t send(const char *ptr, size_t size) override {
    const int n = tlsCall(
        m_ssl, m_sock, [&] { return SSL_write(m_ssl, ptr, int(size)); },
        [this] { return writeWaitMs(); });
    return n > 0 ? n : -1;
  }
  bool hasPending() const override { return SSL_pending(m_ssl) > 0; }

private:
  SSL *const m_ssl;
};

// Serves one request of the connection: true when it went well and the
// connection stays open.
using RequestRunner =
    std::function<bool(Connection &connection, bool closeConnection, bool &connectionClosed)>;

// The workers and the waiting thread of one server's listening loop; the
// library makes it when the loop starts and ends it when the loop ends.
class ConnectionQueue : public httplib::TaskQueue {
public:
  ConnectionQueue(size_t workers, RequestRunner run)
      : m_workers(workers), m_run(std::move(run)), m_epoll(epoll_create1(EPOLL_CLOEXEC)),
        m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
    m_waiter = std::thread([this] { watch(); });
  }
  ~ConnectionQueue() override {
    close(m_wake);
    close(m_epoll);
  }

  void enqueue(std::function<void()> fn) override { m_workers.enqueue(std::move(fn)); }

  // Closes the waiting connections, then lets the workers end the requests
  // they serve; a connection they hand back then is closed.
  void shutdown() override {
    {
      std::lock_guard guard(m_lock);
      m_stopping = true;
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    m_waiter.join();
    std::map<Connection *, Waiting> closing;
    {
      std::lock_guard guard(m_lock);
      closing.swap(m_waiting);
    }
    closing.clear();
    m_workers.shutdown();
  }

  // Runs on a worker: serves the connection's requests while their bytes
  // are at hand, then hands it to the waiting thread (or closes it).
  void serve(std::shared_ptr<Connection> connection) {
    while (connection->requestsLeft() && connection->requestBytesWaiting()) {
      connection->beginRequest();
      bool closed = false;
      const bool ok = m_run(*connection, connection->takeRequest(), closed);
      connection->setLastRequestOk(ok);
      if (!ok || closed || connection->readFailed())
        return;
    }
    if (connection->requestsLeft())
      wait(std::move(connection));
  }

private:
  struct Waiting {
    std::shared_ptr<Connection> connection;
    std::chrono::steady_clock::time_point idleUntil;
  };

  void wait(std::shared_ptr<Connection> connection) {
    std::lock_guard guard(m_lock);
    if (m_stopping)
      return;
    Connection *key = connection.get();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = key;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, key->socket(), &event) != 0)
      return;
    const auto idleUntil =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(key->idleMs());
    m_waiting.emplace(key, Waiting{std::move(connection), idleUntil});
  }

  // The waiting thread: hands a connection whose bytes came to a worker,
  // closes one past its idle time, ends at shutdown.
  void watch() {
    epoll_event events[kEventsAtOnce];
    for (;;) {
      const int n = epoll_wait(m_epoll, events, kEventsAtOnce, kIdleCheckMs);
      std::lock_guard guard(m_lock);
      if (m_stopping)
        return;
      for (int i = 0; i < n; ++i)
        if (events[i].data.ptr != nullptr)
          handOver(static_cast<Connection *>(events[i].data.ptr));
      closeIdle();
    }
  }

  void handOver(Connection *key) {
    const auto found = m_waiting.find(key);
    if (found == m_waiting.end())
      return;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, key->socket(), nullptr);
    std::shared_ptr<Connection> connection = std::move(found->second.connection);
    m_waiting.erase(found);
    m_workers.enqueue([this, connection] { serve(connection); });
  }

  void closeIdle() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
      if (it->second.idleUntil > now) {
        ++it;
        continue;
      }
      epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->first->socket(), nullptr);
      it = m_waiting.erase(it);
    }
  }

  httplib::ThreadPool m_workers;
  const RequestRunner m_run;
  const int m_epoll;
  const int m_wake;  // written once, at shutdown
  std::mutex m_lock; // guards m_waiting, m_stopping and the epoll set
  std::map<Connection *, Waiting> m_waiting;
  bool m_stopping = false;
  std::thread m_waiter;
};

// The listening loop starts: connections that come at once wait in the
// kernel's queue (the library's holds 5, and a connection past it waits for
// its SYN to be sent again, a second and more), and the workers start.
ConnectionQueue *startLoop(socket_t listening, size_t workers, RequestRunner run) {
  listen(listening, SOMAXCONN);
  return new ConnectionQueue(workers, std::move(run));
}

} // namespace serving

BoundedServer::BoundedServer(size_t workers) {
  new_task_queue = [this, workers] {
    m_queue = serving::startLoop(
        svr_sock_, workers,
        [this](serving::Connection &connection, bool closeConnection, bool &closed) {
          return process_request(connection, closeConnection, closed,
                                 [&connection](httplib::Request &req) { connection.endHead(req); });
        });
    return m_queue;
  };
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  m_queue->serve(std::make_shared<serving::PlainConnection>(
      sock, toMs(read_timeout_sec_, read_timeout_usec_),
      toMs(write_timeout_sec_, write_timeout_usec_), keep_alive_max_count_,
      int(keep_alive_timeout_sec_ * 1000)));
  return true;
}

BoundedTlsServer::BoundedTlsServer(const char *certPath, const char *keyPath, size_t workers)
    : httplib::SSLServer(certPath, keyPath) {
  new_task_queue = [this, workers] {
    m_queue = serving::startLoop(
        svr_sock_, workers,
        [this](serving::Connection &connection, bool closeConnection, bool &closed) {
          SSL *ssl = static_cast<serving::TlsConnection &>(connection).ssl();
          return process_request(connection, closeConnection, closed,
                                 [ssl, &connection](httplib::Request &req) {
                                   req.ssl = ssl;
                                   connection.endHead(req);
                                 });
        });
    return m_queue;
  };
}

bool BoundedTlsServer::process_and_close_socket(socket_t sock) {
  SSL *ssl = SSL_new(ssl_context());
  if (!ssl) {
    close(sock);
    return false;
  }
  const int readMs = toMs(read_timeout_sec_, read_timeout_usec_);
  // From here the connection owns the socket and the session.
  auto connection = std::make_shared<serving::TlsConnection>(
      ssl, sock, readMs, toMs(write_timeout_sec_, write_timeout_usec_), keep_alive_max_count_,
      int(keep_alive_timeout_sec_ * 1000));
  if (SSL_set_fd(ssl, sock) != 1 || !acceptTls(ssl, sock, readMs))
    return false;
  m_queue->serve(std::move(connection));
  return true;
}

} // namespace noteservice
