#include "servingconnection.h"

#include "bodygate.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace noteservice::serving {

namespace {

// How much one receive takes at most.
constexpr size_t kChunk = size_t(16) << 10;

// Milliseconds left until `deadline`, rounded up; 0 once it passed.
int msUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<int64_t>(left, 0, INT_MAX));
}

// Waits until the socket is ready for `events` or the deadline passed.
bool pollUntil(socket_t sock, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{sock, events, 0};
    const int rc = poll(&p, 1, msUntil(deadline));
    if (rc >= 0 || errno != EINTR)
      return rc > 0;
  }
}

// The time `bytes` may take at kMinBodyRate.
Clock::duration allowanceFor(size_t bytes) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(int64_t(bytes) * 1'000'000'000 / int64_t(kMinBodyRate)));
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

// True when a call on a socket that does not block failed only for now.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

} // namespace

Connection::Connection(socket_t sock, int readTimeoutMs, size_t requests)
    : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_requestsLeft(requests) {
  const int flags = fcntl(sock, F_GETFL);
  // A socket that would still block fails every call instead: each of
  // them must come back at once for the loop and for the deadline.
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
    shutdown(sock, SHUT_RDWR);
  int port = 0;
  addressOf(sock, true, m_peer, port);
}

Connection::~Connection() {
  shutdown(m_sock, SHUT_RDWR);
  close(m_sock);
}

Step Connection::readHead(short &wait) {
  for (;;) {
    if (headIsWhole() || m_in.size() - m_begin >= kMaxRequestHead)
      return Step::Done;
    wait = 0;
    const ssize_t n = receiveOnce(wait);
    if (n == 0)
      return Step::Ended;
    if (n < 0)
      return wait != 0 ? Step::Waiting : Step::Failed;
  }
}

// Through a buffer of its own: most calls find nothing at hand, and the
// read-ahead grows by what came only.
ssize_t Connection::receiveOnce(short &wait) {
  char chunk[kChunk];
  const ssize_t n = tryReceive(chunk, sizeof chunk, wait);
  if (n > 0)
    m_in.append(chunk, size_t(n));
  return n;
}

// The library ends a head at an empty line, a line being what ends in a
// line feed; an empty line first is a broken request line, whole as well.
bool Connection::headIsWhole() {
  const std::string_view unread(m_in.data() + m_begin, m_in.size() - m_begin);
  if (unread.starts_with("\r\n"))
    return true;
  const size_t from = std::max(m_scanned, m_begin);
  if (m_in.find("\n\r\n", from) != std::string::npos)
    return true;
  m_scanned = std::max(m_begin, m_in.size() - std::min<size_t>(m_in.size(), 2));
  return false;
}

void Connection::startClock() {
  m_deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
  m_pausedAt.reset();
}

void Connection::pauseClock() const {
  if (!m_pausedAt)
    m_pausedAt = Clock::now();
}

void Connection::resumeClock() const {
  if (!m_pausedAt)
    return;
  m_deadline += Clock::now() - *m_pausedAt;
  m_pausedAt.reset();
}

void Connection::beginRequest() {
  m_headLeft = kMaxRequestHead;
  m_inHead = true;
}

void Connection::endHead(const httplib::Request &req) {
  m_inHead = false;
  // No body the body gate lets through is longer than kMaxBody.
  if (const std::optional<size_t> length = announcedLength(req))
    m_deadline += allowanceFor(std::min(*length, kMaxBody));
}

bool Connection::endRequest(bool served, bool closedByAnswer) {
  m_lastRequestOk = served;
  if (!served || closedByAnswer || m_readFailed || m_requestsLeft == 0)
    return false;
  m_in.erase(0, m_begin);
  m_begin = 0;
  m_scanned = 0;
  if (m_in.empty())
    m_in.shrink_to_fit();
  return true;
}

bool Connection::awaitSocket(short events) const {
  resumeClock();
  const bool ready = pollUntil(m_sock, events, m_deadline);
  pauseClock();
  return ready;
}

template <typename Attempt> ssize_t Connection::waited(const Attempt &attempt) {
  resumeClock();
  ssize_t n;
  for (;;) {
    short wait = 0;
    n = attempt(wait);
    if (n >= 0 || wait == 0 || !pollUntil(m_sock, wait, m_deadline))
      break;
  }
  pauseClock();
  return n;
}

bool Connection::is_readable() const {
  return hasReadAhead() || hasPending() || awaitSocket(POLLIN);
}

bool Connection::is_writable() const { return awaitSocket(POLLOUT); }

ssize_t Connection::fill() {
  m_in.clear();
  m_begin = 0;
  m_scanned = 0;
  return waited([this](short &wait) { return receiveOnce(wait); });
}

ssize_t Connection::read(char *ptr, size_t size) {
  if (m_inHead) {
    if (m_headLeft == 0) {
      m_readFailed = true;
      return -1;
    }
    size = std::min(size, m_headLeft);
  }
  if (!hasReadAhead()) {
    const ssize_t n = fill();
    if (n <= 0) {
      m_readFailed = true;
      return n;
    }
  }
  const size_t n = std::min(size, m_in.size() - m_begin);
  memcpy(ptr, m_in.data() + m_begin, n);
  m_begin += n;
  if (m_inHead)
    m_headLeft -= n;
  return ssize_t(n);
}

ssize_t Connection::write(const char *ptr, size_t size) {
  const ssize_t n = waited([&](short &wait) {
    return trySend(ptr, std::min<size_t>(size, INT_MAX), wait);
  });
  if (n > 0)
    m_deadline += allowanceFor(size_t(n));
  return n;
}

void Connection::get_remote_ip_and_port(std::string &ip, int &port) const {
  addressOf(m_sock, true, ip, port);
}

void Connection::get_local_ip_and_port(std::string &ip, int &port) const {
  addressOf(m_sock, false, ip, port);
}

ssize_t PlainConnection::tryReceive(char *ptr, size_t size, short &wait) {
  ssize_t n;
  while ((n = recv(m_sock, ptr, size, 0)) < 0 && errno == EINTR) {
  }
  if (n < 0 && wouldBlock())
    wait = POLLIN;
  return n;
}

ssize_t PlainConnection::trySend(const char *ptr, size_t size, short &wait) {
  ssize_t n;
  while ((n = ::send(m_sock, ptr, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n < 0 && wouldBlock())
    wait = POLLOUT;
  return n;
}

TlsConnection::TlsConnection(SSL_CTX *context, socket_t sock, int readTimeoutMs, size_t requests)
    : Connection(sock, readTimeoutMs, requests), m_context(context) {}

TlsConnection::~TlsConnection() {
  if (m_ssl && lastRequestOk()) {
    ERR_clear_error();
    SSL_shutdown(m_ssl);
  }
  SSL_free(m_ssl);
}

Step TlsConnection::helloCame(short &wait) const {
  // A record's header: its type, its version, its length.
  constexpr size_t kHeader = 5;
  constexpr size_t kLargestRecord = (size_t(1) << 14) + 2048;
  unsigned char head[kHeader];
  ssize_t n;
  while ((n = recv(m_sock, head, sizeof head, MSG_PEEK)) < 0 && errno == EINTR) {
  }
  if (n < 0 && wouldBlock()) {
    wait = POLLIN;
    return Step::Waiting;
  }
  if (n <= 0)
    return Step::Failed;
  if (size_t(n) < kHeader)
    return Step::Short;
  const size_t whole = kHeader + (size_t(head[3]) << 8 | head[4]);
  if (whole > kHeader + kLargestRecord)
    return Step::Failed;
  std::string record(whole, '\0');
  while ((n = recv(m_sock, record.data(), whole, MSG_PEEK)) < 0 && errno == EINTR) {
  }
  return n == ssize_t(whole) ? Step::Done : n > 0 ? Step::Short : Step::Failed;
}

bool TlsConnection::startSession() {
  m_ssl = SSL_new(m_context);
  if (!m_ssl || SSL_set_fd(m_ssl, m_sock) != 1)
    return false;
  SSL_set_accept_state(m_ssl);
  // An answer's time grows with each record sent, and a write that waited
  // is tried again from where it stopped.
  SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return true;
}

// Each call first clears the thread's error queue: what SSL_get_error
// reports is read from it, and another connection's failure may be left
// there.
Step TlsConnection::handshake(short &wait) {
  if (!m_ssl) {
    const Step hello = helloCame(wait);
    if (hello != Step::Done)
      return hello;
    if (!startSession())
      return Step::Failed;
  }
  ERR_clear_error();
  const int result = SSL_accept(m_ssl);
  if (result == 1)
    return Step::Done;
  wait = wantOf(result);
  return wait != 0 ? Step::Waiting : Step::Failed;
}

ssize_t TlsConnection::tryReceive(char *ptr, size_t size, short &wait) {
  ERR_clear_error();
  const int n = SSL_read(m_ssl, ptr, int(std::min<size_t>(size, INT_MAX)));
  if (n > 0)
    return n;
  if (SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN)
    return 0;
  wait = wantOf(n);
  return -1;
}

ssize_t TlsConnection::trySend(const char *ptr, size_t size, short &wait) {
  ERR_clear_error();
  const int n = SSL_write(m_ssl, ptr, int(size));
  if (n > 0)
    return n;
  wait = wantOf(n);
  return -1;
}

short TlsConnection::wantOf(int result) const {
  switch (SSL_get_error(m_ssl, result)) {
  case SSL_ERROR_WANT_READ:
    return POLLIN;
  case SSL_ERROR_WANT_WRITE:
    return POLLOUT;
  default:
    return 0;
  }
}

} // namespace noteservice::serving
