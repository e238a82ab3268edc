// A peer that tries to take the service from every other: from a second
// loopback address (the test's own requests come from 127.0.0.1) it keeps
// up connections by the thousand that stay silent, or send one byte and
// stay silent, each opened again as soon as the service cuts it;
// connections that pipeline requests without pause; connections that read
// their answers slowly.  Over either scheme, a signed-in request is
// answered within seconds all along, past the idle time at which the
// silent ones are cut and come again.
#include "serviceclient.h"

#include "testenv.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class FloodKind { Silent, FirstByte, Pipelining, SlowReading };

struct FloodCase {
  const char *name;
  FloodKind kind;
  size_t links; // at most: fewer when the descriptor limit is low
};

const FloodCase kFloods[] = {
    {"Silent", FloodKind::Silent, 2000},
    {"FirstByteThenSilent", FloodKind::FirstByte, 1000},
    {"Pipelining", FloodKind::Pipelining, 80},
    {"SlowReading", FloodKind::SlowReading, 80},
};

void PrintTo(const FloodCase &flood, std::ostream *out) { *out << flood.name; }

const char *const kFloodAddress = "127.0.0.2";
// The flood's pace: it looks at its links this often, opens at most this
// many again each time, and a slow reader takes this much each time.
constexpr int kTickMs = 50;
// The fewest links that outnumber the service's workers (64).
constexpr size_t kFewestLinks = 80;
constexpr size_t kReopensPerTick = 25;
constexpr size_t kSlowReadBytes = 1024;
// What a slow reader asks for, several at once: an answer far larger than
// the socket buffers on its way.
constexpr int kPackageBytes = 1 << 20;
constexpr int kSlowRequestsAtOnce = 4;
const std::string kPipelined = "GET /resource/download/pc HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kPackageRequest = "GET /update/package HTTP/1.1\r\nHost: x\r\n\r\n";

// The test's own requests go through a library that waits with select(),
// which takes descriptors below FD_SETSIZE only: the flood's links are
// moved above it.
constexpr int kFirstLinkDescriptor = FD_SETSIZE;

// Every descriptor the process may have: thousands of links need them.
// The limit when it is as high as it goes.
rlim_t raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// A descriptor from kFirstLinkDescriptor on for the socket; -1 when none.
int movedUp(int fd) {
  if (fd < 0)
    return -1;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFirstLinkDescriptor);
  close(fd);
  return high;
}

// A new connection to the service from kFloodAddress, not blocking; -1
// when none could be made.  A slow reader's receive buffer is small, so
// that the service's answers wait on it.
int openFrom(int port, bool slowReader) {
  const int fd = movedUp(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd < 0)
    return -1;
  if (slowReader) {
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, kFloodAddress, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for a socket that does not block, at most a few seconds.
bool ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, 5000) > 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
}

// One connection of the flood, over TLS when the flood has a context and
// the kind speaks HTTP; a silent kind never makes a handshake.
class FloodLink {
public:
  FloodLink(int port, FloodKind kind, SSL_CTX *tls) : m_kind(kind) {
    m_fd = openFrom(port, kind == FloodKind::SlowReading);
    if (m_fd < 0 || !speaksHttp() || !tls)
      return;
    m_ssl = SSL_new(tls);
    SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    int result = 0;
    if (SSL_set_fd(m_ssl, m_fd) == 1)
      while ((result = SSL_connect(m_ssl)) != 1 && waitedFor(result)) {
      }
    if (result != 1)
      closeLink();
  }
  ~FloodLink() { closeLink(); }
  FloodLink(const FloodLink &) = delete;
  FloodLink &operator=(const FloodLink &) = delete;

  void closeLink() {
    SSL_free(m_ssl);
    m_ssl = nullptr;
    if (m_fd >= 0)
      close(m_fd);
    m_fd = -1;
  }

  bool isOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  // What it waits for; a slow reader reads by the clock instead.
  short events() const {
    switch (m_kind) {
    case FloodKind::FirstByte:
      return m_greeted ? POLLIN : POLLIN | POLLOUT;
    case FloodKind::Pipelining:
      return POLLIN | POLLOUT;
    case FloodKind::SlowReading:
      return m_out.empty() ? 0 : POLLOUT;
    default:
      return POLLIN;
    }
  }
  bool readsByTheClock() const { return m_kind == FloodKind::SlowReading; }

  // One step of its kind; false once the service closed the connection.
  bool step(bool tls) {
    switch (m_kind) {
    case FloodKind::Silent:
      return drain(SIZE_MAX);
    case FloodKind::FirstByte:
      // A request's first byte, or a TLS record's.
      if (!m_greeted)
        m_greeted = sendSome(tls ? "\x16" : "G");
      return drain(SIZE_MAX);
    case FloodKind::Pipelining:
      return sendMore(kPipelined, 32) && drain(SIZE_MAX);
    case FloodKind::SlowReading:
      return sendMore(kPackageRequest, kSlowRequestsAtOnce) && drain(kSlowReadBytes);
    }
    return false;
  }

private:
  bool speaksHttp() const {
    return m_kind == FloodKind::Pipelining || m_kind == FloodKind::SlowReading;
  }

  // A TLS call that did not succeed may be tried again once the socket
  // is ready for what it asks.
  bool waitedFor(int result) const {
    const int error = SSL_get_error(m_ssl, result);
    return (error == SSL_ERROR_WANT_READ && ready(m_fd, POLLIN)) ||
           (error == SSL_ERROR_WANT_WRITE && ready(m_fd, POLLOUT));
  }

  // True when the call failed only for now.  (SSL_get_error reads the
  // thread's error queue, which the TLS calls here clear first.)
  bool onlyForNow(ssize_t result) const {
    if (!m_ssl)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN;
    const int error = SSL_get_error(m_ssl, int(result));
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }

  // Sends what it can of `bytes` (from where the last call stopped); true
  // once all of it went.
  bool sendSome(const std::string &bytes) {
    while (m_sent < bytes.size()) {
      const char *from = bytes.data() + m_sent;
      const size_t size = bytes.size() - m_sent;
      ERR_clear_error();
      const ssize_t n = m_ssl ? SSL_write(m_ssl, from, int(size))
                              : send(m_fd, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        m_failed = !onlyForNow(n);
        return false;
      }
      m_sent += size_t(n);
    }
    m_sent = 0;
    return true;
  }

  // Keeps `count` requests on their way, without pause.
  bool sendMore(const std::string &request, int count) {
    if (m_out.empty())
      for (int i = 0; i < count; ++i)
        m_out += request;
    if (sendSome(m_out))
      m_out.clear();
    return !m_failed;
  }

  // Reads what came, `most` bytes at most; false once the connection ended.
  bool drain(size_t most) {
    char buffer[16384];
    for (size_t taken = 0; taken < most;) {
      const size_t size = std::min(sizeof buffer, most - taken);
      ERR_clear_error();
      const ssize_t n = m_ssl ? SSL_read(m_ssl, buffer, int(size))
                              : recv(m_fd, buffer, size, MSG_DONTWAIT);
      if (n == 0)
        return false;
      if (n < 0)
        return onlyForNow(n);
      taken += size_t(n);
    }
    return true;
  }


  const FloodKind m_kind;
  int m_fd = -1;
  SSL *m_ssl = nullptr;
  std::string m_out;
  size_t m_sent = 0;
  bool m_greeted = false;
  bool m_failed = false;
};

// The flood, kept up by one thread for as long as the object lives.
class Flood {
public:
  Flood(const qvtest::NoteServiceProcess &service, FloodKind kind, size_t links)
      : m_port(service.port()), m_kind(kind), m_links(links) {
    if (service.scheme() == u"https") {
      m_tls = SSL_CTX_new(TLS_client_method());
      SSL_CTX_load_verify_locations(m_tls, service.caFile().toLocal8Bit().constData(), nullptr);
      SSL_CTX_set_verify(m_tls, SSL_VERIFY_PEER, nullptr);
    }
    m_thread = std::thread([this] { keepUp(); });
    // A bounded number a tick: seconds, more on a loaded machine.
    EXPECT_TRUE(qvtest::waitUntil([this] { return m_opened >= m_links.size(); },
                                  std::chrono::seconds(60)))
        << m_opened << " of " << m_links.size() << " links opened";
  }
  ~Flood() {
    m_stop = true;
    m_thread.join();
    m_links.clear();
    SSL_CTX_free(m_tls);
  }
  Flood(const Flood &) = delete;
  Flood &operator=(const Flood &) = delete;

private:
  void keepUp() {
    std::vector<pollfd> polled;
    Clock::time_point nextTick = Clock::now();
    while (!m_stop) {
      reopen();
      polled.clear();
      for (const std::unique_ptr<FloodLink> &link : m_links)
        polled.push_back(pollfd{link && link->isOpen() ? link->fd() : -1,
                                link ? link->events() : short(0), 0});
      if (poll(polled.data(), polled.size(), kTickMs) < 0 && errno != EINTR)
        return;
      const bool tick = Clock::now() >= nextTick;
      if (tick)
        nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
      for (size_t i = 0; i < m_links.size(); ++i) {
        std::unique_ptr<FloodLink> &link = m_links[i];
        const bool due = link && (link->readsByTheClock() ? tick : polled[i].revents != 0);
        if (due && link->isOpen() && !link->step(m_tls != nullptr))
          link->closeLink();
      }
    }
  }

  // Opens again what the service cut, a bounded number at a time.
  void reopen() {
    size_t reopened = 0;
    for (std::unique_ptr<FloodLink> &link : m_links) {
      if (link && link->isOpen())
        continue;
      if (reopened++ == kReopensPerTick)
        return;
      const bool first = !link;
      link = std::make_unique<FloodLink>(m_port, m_kind, m_tls);
      if (first && link->isOpen())
        ++m_opened;
      else if (first)
        link.reset();
    }
  }

  const int m_port;
  const FloodKind m_kind;
  SSL_CTX *m_tls = nullptr; // over TLS when set
  std::vector<std::unique_ptr<FloodLink>> m_links;
  std::atomic<size_t> m_opened{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Longer than the service's keep-alive idle time (5 s): the silent links
// are cut and opened again meanwhile.
constexpr auto kThroughout = std::chrono::seconds(7);
// Generous for a loaded machine and a sanitizer build; a request that
// waits for a worker the flood holds waits far longer (minutes).
constexpr auto kAnsweredWithin = std::chrono::seconds(8);

class FloodTest : public ::testing::TestWithParam<std::tuple<bool, FloodCase>> {
protected:
  void SetUp() override {
    const rlim_t limit = raiseDescriptorLimit();
    // The links go above kFirstLinkDescriptor, and the service holds as
    // many beside its own.
    constexpr rlim_t kBelowLinks = kFirstLinkDescriptor + 64;
    links = std::min<size_t>(std::get<1>(GetParam()).links,
                             limit > kBelowLinks ? (limit - kBelowLinks) / 2 : 0);
    if (links < kFewestLinks)
      GTEST_SKIP() << "the descriptor limit (" << limit << ") leaves room for too few links";
    QStringList args{QStringLiteral("--memory")};
    if (std::get<0>(GetParam()))
      args << QStringLiteral("--http");
    ASSERT_TRUE(service.start(QStringLiteral(NOTESERVICE_PATH), args))
        << service.errorText().toStdString();
    client = std::make_unique<ServiceClient>(service);
    token = client->signUp("ann@example.org");
    ASSERT_FALSE(token.empty());
  }

  // Signed-in requests, one after another on new connections, for as
  // long as kThroughout: each is answered within kAnsweredWithin.
  void expectServedThroughout() {
    const auto end = Clock::now() + kThroughout;
    int answered = 0;
    while (Clock::now() < end) {
      httplib::Client signedIn(service.baseUrl().toStdString());
      signedIn.set_ca_cert_path(service.caFile().toStdString());
      signedIn.enable_server_certificate_verification(service.scheme() == u"https");
      signedIn.set_connection_timeout(kAnsweredWithin);
      signedIn.set_read_timeout(kAnsweredWithin);
      signedIn.set_write_timeout(kAnsweredWithin);
      const auto start = Clock::now();
      const httplib::Result r = signedIn.Get("/v2/Meta/GetLastUpdateTime", {{"Authorization", token}});
      const auto took = Clock::now() - start;
      ASSERT_TRUE(r) << httplib::to_string(r.error()) << " after " << answered << " answered";
      ASSERT_EQ(r->status, 200);
      ASSERT_LT(took, kAnsweredWithin);
      ++answered;
    }
  }

  size_t links = 0;
  qvtest::NoteServiceProcess service;
  std::unique_ptr<ServiceClient> client;
  std::string token;
};

} // namespace

TEST_P(FloodTest, SignedInRequestsAreAnsweredThroughout) {
  const FloodKind kind = std::get<1>(GetParam()).kind;
  if (kind == FloodKind::SlowReading) {
    const QByteArray package(kPackageBytes, 'p');
    ASSERT_EQ(client
                  ->control("POST", "/control/update",
                            {{"version", "99.0.0"},
                             {"note", "n"},
                             {"package", QString::fromLatin1(package.toBase64())},
                             {"signature", QString::fromLatin1(QByteArray("s").toBase64())}})
                  .status,
              200);
  }
  const Flood flood(service, kind, links);
  expectServedThroughout();
}

INSTANTIATE_TEST_SUITE_P(
    BothSchemes, FloodTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kFloods)),
    [](const ::testing::TestParamInfo<std::tuple<bool, FloodCase>> &info) {
      return std::string(std::get<0>(info.param) ? "Http_" : "Https_") +
             std::get<1>(info.param).name;
    });
