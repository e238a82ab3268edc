#include "boundedserver.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>

namespace noteservice {

namespace {

// How often a connection waiting for its next request looks whether the
// server was stopped.
constexpr int kStopPollMs = 50;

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

// One connection's bytes, buffered, with the head budget.  The socket's
// own time-outs bound every receive and send.
class BoundedStream : public httplib::Stream {
public:
  BoundedStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
      : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs) {}

  void beginRequest() {
    m_headLeft = kMaxRequestHead;
    m_headDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    m_inHead = true;
  }
  void endHead() { m_inHead = false; }
  bool headRefused() const { return m_headRefused; }

  // Waits up to `ms` for the next request's first byte while `listening`
  // stays open.
  bool awaitRequest(int ms, const std::atomic<socket_t> &listening) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (listening != INVALID_SOCKET) {
      if (hasBuffered() || waitFor(POLLIN, kStopPollMs))
        return true;
      if (std::chrono::steady_clock::now() >= end)
        return false;
    }
    return false;
  }

  bool is_readable() const override { return hasBuffered() || waitFor(POLLIN, readWaitMs()); }
  bool is_writable() const override { return waitFor(POLLOUT, writeWaitMs()); }

  ssize_t read(char *ptr, size_t size) override {
    if (m_inHead) {
      if (m_headLeft == 0 || !headBytesDue()) {
        m_headRefused = true;
        return -1;
      }
      size = std::min(size, m_headLeft);
    }
    const ssize_t n = readBuffered(ptr, size);
    if (n > 0 && m_inHead)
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

  // How long a read may still wait: the read time-out, and within a head
  // no longer than the head's deadline.
  int readWaitMs() const { return m_inHead ? msUntil(m_headDeadline) : m_readTimeoutMs; }
  int writeWaitMs() const { return m_writeTimeoutMs; }

  const socket_t m_sock;

private:
  bool hasBuffered() const { return m_begin < m_end || hasPending(); }

  // True when the head's next bytes are there before its deadline.
  bool headBytesDue() const {
    if (std::chrono::steady_clock::now() >= m_headDeadline)
      return false;
    return hasBuffered() || waitFor(POLLIN, readWaitMs());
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
  std::chrono::steady_clock::time_point m_headDeadline;
  bool m_inHead = false;
  bool m_headRefused = false; // over the budget or past the deadline
};

class PlainStream : public BoundedStream {
public:
  using BoundedStream::BoundedStream;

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

class TlsStream : public BoundedStream {
public:
  TlsStream(SSL *ssl, socket_t sock, int readTimeoutMs, int writeTimeoutMs)
      : BoundedStream(sock, readTimeoutMs, writeTimeoutMs), m_ssl(ssl) {}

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

// What one connection's loop needs of its server.
struct ConnectionLimits {
  const std::atomic<socket_t> &listening;
  size_t maxRequests;
  int keepAliveMs;
};

using RequestRunner =
    std::function<bool(BoundedStream &stream, bool closeConnection, bool &connectionClosed)>;

// Serves requests on one connection until it closes, fails, idles out or
// sends a head over the budget.  True when the last request went well.
bool serveRequests(BoundedStream &stream, const ConnectionLimits &limits,
                   const RequestRunner &run) {
  bool ok = false;
  for (size_t left = limits.maxRequests;
       left > 0 && stream.awaitRequest(limits.keepAliveMs, limits.listening); --left) {
    bool closed = false;
    stream.beginRequest();
    ok = run(stream, left == 1, closed);
    if (!ok || closed || stream.headRefused())
      break;
  }
  return ok;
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

void closeSocket(socket_t sock) {
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

} // namespace

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const int readMs = toMs(read_timeout_sec_, read_timeout_usec_);
  const int writeMs = toMs(write_timeout_sec_, write_timeout_usec_);
  setTimeout(sock, SO_RCVTIMEO, readMs);
  setTimeout(sock, SO_SNDTIMEO, writeMs);
  PlainStream stream(sock, readMs, writeMs);
  const bool ok =
      serveRequests(stream, {svr_sock_, keep_alive_max_count_, int(keep_alive_timeout_sec_ * 1000)},
                    [this](BoundedStream &bounded, bool closeConnection, bool &closed) {
                      return process_request(bounded, closeConnection, closed,
                                             [&bounded](httplib::Request &) { bounded.endHead(); });
                    });
  closeSocket(sock);
  return ok;
}

BoundedTlsServer::BoundedTlsServer(const char *certPath, const char *keyPath)
    : httplib::SSLServer(certPath, keyPath) {}

bool BoundedTlsServer::process_and_close_socket(socket_t sock) {
  const int readMs = toMs(read_timeout_sec_, read_timeout_usec_);
  const int writeMs = toMs(write_timeout_sec_, write_timeout_usec_);
  setTimeout(sock, SO_RCVTIMEO, readMs);
  setTimeout(sock, SO_SNDTIMEO, writeMs);
  SSL *ssl = SSL_new(ssl_context());
  bool ok = false;
  if (ssl && SSL_set_fd(ssl, sock) == 1 && acceptTls(ssl, sock, readMs)) {
    TlsStream stream(ssl, sock, readMs, writeMs);
    ok = serveRequests(stream,
                       {svr_sock_, keep_alive_max_count_, int(keep_alive_timeout_sec_ * 1000)},
                       [this, ssl](BoundedStream &bounded, bool closeConnection, bool &closed) {
                         return process_request(bounded, closeConnection, closed,
                                                [ssl, &bounded](httplib::Request &req) {
                                                  req.ssl = ssl;
                                                  bounded.endHead();
                                                });
                       });
    if (ok)
      SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  closeSocket(sock);
  return ok;
}

} // namespace noteservice
