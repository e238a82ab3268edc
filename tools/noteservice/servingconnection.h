// One connection of a bounded server (boundedserver.h): its socket, never
// blocking, the bytes read ahead of the library, and the clock of the
// request it carries.
//
// Two owners use it in turn.  The connection loop (connectionloop.h) makes
// its TLS handshake and reads its next request's head with calls that
// never wait; a worker then serves that one request through the library,
// which reads and writes it as an httplib::Stream whose every wait ends at
// the request's deadline.
//
// The deadline counts the peer's time only: it starts at the head's first
// byte with the read time-out, and runs while the loop waits for the rest
// of the head and while a worker waits on the socket; it stands still
// while the request waits for a worker and while the server works.  A body
// announced with its length gets a second more for every kMinBodyRate
// bytes, and so does an answer for every kMinBodyRate bytes it sends, so
// that no peer reading slowly holds a worker longer, and a large transfer
// at loopback speed is never cut.
#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace noteservice {

// The largest request head a connection may send: far above any the client
// makes (its longest header is the token), far below what would matter.
constexpr size_t kMaxRequestHead = size_t(64) << 10;
// The slowest a body or an answer may go on average, in bytes a second:
// far below what loopback carries, even to a program built with sanitizers.
constexpr size_t kMinBodyRate = size_t(1) << 20;

namespace serving {

using Clock = std::chrono::steady_clock;

// What a step of the loop's came to.
enum class Step {
  Done,    // the handshake is made, or a whole head is read ahead
  Waiting, // the socket must first be ready for `wait`
  Short,   // what came is not enough: only more bytes may change that
  Ended,   // the peer closed its side
  Failed,
};

class Connection : public httplib::Stream {
public:
  Connection(socket_t sock, int readTimeoutMs, size_t requests);
  ~Connection() override;
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // The loop's side: calls that never wait.  `wait` is set to POLLIN or
  // POLLOUT when the answer is Waiting.
  virtual Step handshake(short &wait) = 0;
  // Reads what is at hand until a whole head is read ahead (or as much as
  // a head may hold).
  Step readHead(short &wait);
  bool hasReadAhead() const { return m_begin < m_in.size(); }
  // The head's first byte came: the request's clock starts.
  void startClock();
  void pauseClock() const;
  Clock::time_point deadline() const { return m_deadline; }
  const std::string &peer() const { return m_peer; }

  // A worker's side: one request, then the connection goes back to the
  // loop when it may serve another.
  void beginRequest();
  // The head is parsed: a body announced with its length gets its time.
  void endHead(const httplib::Request &req);
  // True when the connection may carry another request after this one.
  bool endRequest(bool served, bool closedByAnswer);
  // Counts a request served; true when it is the connection's last.
  bool takeRequest() { return --m_requestsLeft == 0; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char *ptr, size_t size) override;
  ssize_t write(const char *ptr, size_t size) override;
  void get_remote_ip_and_port(std::string &ip, int &port) const override;
  void get_local_ip_and_port(std::string &ip, int &port) const override;
  socket_t socket() const override { return m_sock; }

protected:
  // One receive or send that never waits: the bytes moved, 0 at the peer's
  // end, -1 otherwise (with `wait` set when the socket was not ready).
  virtual ssize_t tryReceive(char *ptr, size_t size, short &wait) = 0;
  virtual ssize_t trySend(const char *ptr, size_t size, short &wait) = 0;
  // Bytes received below this stream and not yet read (TLS records).
  virtual bool hasPending() const { return false; }
  bool lastRequestOk() const { return m_lastRequestOk; }

  const socket_t m_sock;

private:
  bool headIsWhole();
  // One receive that never waits, appended to the read-ahead.
  ssize_t receiveOnce(short &wait);
  // Receives into the read-ahead, waiting until the deadline.
  ssize_t fill();
  // Runs one receive or send, waiting for the socket until the deadline;
  // the clock runs meanwhile.
  template <typename Attempt> ssize_t waited(const Attempt &attempt);
  bool awaitSocket(short events) const;
  void resumeClock() const;

  const int m_readTimeoutMs;
  std::string m_peer;
  std::string m_in;     // bytes read ahead of the library
  size_t m_begin = 0;   // the first of them not yet read
  size_t m_scanned = 0; // where the search for the head's end goes on
  size_t m_headLeft = kMaxRequestHead;
  size_t m_requestsLeft;
  mutable Clock::time_point m_deadline;
  mutable std::optional<Clock::time_point> m_pausedAt;
  bool m_inHead = false;
  bool m_readFailed = false;
  bool m_lastRequestOk = false;
};

class PlainConnection : public Connection {
public:
  using Connection::Connection;

  Step handshake(short &) override { return Step::Done; }

protected:
  ssize_t tryReceive(char *ptr, size_t size, short &wait) override;
  ssize_t trySend(const char *ptr, size_t size, short &wait) override;
};

// Owns its session, made once the peer's first record (its hello) has
// come whole: a connection that sends nothing, or a byte now and then,
// costs the server no session and no step of a handshake.
class TlsConnection : public Connection {
public:
  TlsConnection(SSL_CTX *context, socket_t sock, int readTimeoutMs, size_t requests);
  ~TlsConnection() override;

  SSL *ssl() const { return m_ssl; }
  Step handshake(short &wait) override;

protected:
  ssize_t tryReceive(char *ptr, size_t size, short &wait) override;
  ssize_t trySend(const char *ptr, size_t size, short &wait) override;
  bool hasPending() const override { return m_ssl && SSL_pending(m_ssl) > 0; }

private:
  // Looks at what came without taking it: Done once the first record is
  // whole.
  Step helloCame(short &wait) const;
  bool startSession();

  // What a TLS call that did not succeed asks for: POLLIN or POLLOUT, or 0
  // when it failed.
  short wantOf(int result) const;

  SSL_CTX *const m_context;
  SSL *m_ssl = nullptr;
};

} // namespace serving
} // namespace noteservice
