// What the service does with a connection: bodies judged by their headers
// before they are read, faults that answer in place while a body is on the
// way, slow request heads and handshakes cut at their deadline, crowds of
// slow bodies and kept-alive connections, the bounded feedback, cut answers
// with nothing to cut, many connections at once, sign-out and the bounded
// request log.
#include "noteservicefixture.h"

#include "testenv.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A service that neither reads nor closes fails the send instead of
  // holding the test.
  const timeval wait{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `head` (a request without its body) on a new connection and gives
// the status line of the answer, or "" when none came.
std::string statusLineFor(int port, const std::string &head) {
  const int fd = connectTo(port);
  if (fd < 0)
    return {};
  std::string answer;
  if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
    char buffer[512];
    ssize_t n = 0;
    while (answer.find("\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, size_t(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// More than any socket buffers on the way hold: a service that still takes
// bytes after this much of one head keeps them in memory.
constexpr size_t kEndless = size_t(32) << 20;

// Ways of sending a request head that never ends: its opening, then one
// piece repeated.
struct EndlessHead {
  const char *name;
  std::string opening;
  std::string piece;
};

const EndlessHead kEndlessHeads[] = {
    {"a request line", "GET /", std::string(4096, 'a')},
    {"a header field", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: ", std::string(4096, 'a')},
    {"header fields", "GET / HTTP/1.1\r\nHost: x\r\n", "X-More: aaaaaaaaaaaaaaaa\r\n"},
};

using SendAll = std::function<bool(const std::string &)>;

// Sends the head until the service closes the connection; the bytes it
// took by then (kEndless when it never closed).
size_t sentBeforeClose(const EndlessHead &head, const SendAll &send) {
  if (!send(head.opening))
    return 0;
  std::string burst;
  while (burst.size() < (size_t(64) << 10))
    burst += head.piece;
  size_t sent = head.opening.size();
  while (sent < kEndless && send(burst))
    sent += burst.size();
  return std::min(sent, kEndless);
}

SendAll tlsSender(SSL *ssl) {
  return [ssl](const std::string &bytes) {
    return SSL_write(ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
  };
}

SendAll plainSender(int fd) {
  return [fd](const std::string &bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  };
}

size_t plainSentBeforeClose(int port, const EndlessHead &head) {
  const int fd = connectTo(port);
  if (fd < 0)
    return 0;
  const size_t sent = sentBeforeClose(head, plainSender(fd));
  close(fd);
  return sent;
}

// Runs `use` on a new TLS connection to the service, once the handshake
// went well; false when it did not.
bool withTlsConnection(const qvtest::NoteServiceProcess &service,
                       const std::function<void(SSL *ssl)> &use) {
  SSL_CTX *context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, service.caFile().toLocal8Bit().constData(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL *ssl = SSL_new(context);
  const int fd = connectTo(service.port());
  const bool connected = fd >= 0 && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1;
  if (connected)
    use(ssl);
  SSL_free(ssl);
  SSL_CTX_free(context);
  if (fd >= 0)
    close(fd);
  return connected;
}

size_t tlsSentBeforeClose(const qvtest::NoteServiceProcess &service, const EndlessHead &head) {
  size_t sent = 0;
  withTlsConnection(service, [&](SSL *ssl) { sent = sentBeforeClose(head, tlsSender(ssl)); });
  return sent;
}

// Far longer than any deadline of the service.
constexpr auto kTrickleLimit = std::chrono::seconds(40);

// Sends `opening`, then `piece` every half second (well inside the read
// time-out each time), until the service has closed the connection (a send
// fails once its reset came back); how long that took (kTrickleLimit when
// it never did).  The answer a service may send first is not waited for:
// over TLS the service's session tickets would look like one.
std::chrono::milliseconds trickledUntilCut(const std::string &opening, const std::string &piece,
                                           const SendAll &send) {
  const auto start = std::chrono::steady_clock::now();
  bool open = send(opening);
  while (open && std::chrono::steady_clock::now() - start < kTrickleLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    open = send(piece);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The read time-out (5 s) is the deadline of a whole head or handshake.
constexpr auto kCutWithin = std::chrono::seconds(12);
const std::string kSlowHeadOpening = "GET /v2/Meta/GetLastUpdateTime HTTP/1.1\r\nX-Slow: ";

// More connections of each slow kind than the service has workers.
constexpr int kCrowdOfEach = 80;

// One connection of a crowd, plain or over TLS (trusting the service's own
// CA); it reads without waiting once it is open.
class CrowdLink {
public:
  CrowdLink(int port, SSL_CTX *tls) {
    m_fd = connectTo(port);
    if (m_fd < 0 || !tls)
      return;
    m_ssl = SSL_new(tls);
    if (SSL_set_fd(m_ssl, m_fd) != 1 || SSL_connect(m_ssl) != 1) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~CrowdLink() {
    SSL_free(m_ssl);
    if (m_fd >= 0)
      close(m_fd);
  }
  CrowdLink(const CrowdLink &) = delete;
  CrowdLink &operator=(const CrowdLink &) = delete;

  bool isOpen() const { return m_fd >= 0; }

  bool sendText(const std::string &text) {
    if (m_ssl)
      return SSL_write(m_ssl, text.data(), int(text.size())) == int(text.size());
    return send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }

  // Reads what came; false once the service closed the connection.
  bool drained() {
    char buffer[4096];
    if (m_ssl) {
      int n;
      while ((n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0) {
      }
      return SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ;
    }
    ssize_t n;
    while ((n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // From now on a read that finds nothing returns at once.
  void stopWaiting() { fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK); }

private:
  int m_fd = -1;
  SSL *m_ssl = nullptr;
};

// Connections slow on purpose, kept up for as long as the object lives,
// each by a thread of its own, over the service's own scheme: ones that
// send a whole sign-in head and then a byte of its body every 2 s (well
// inside the read time-out each time), and kept-alive ones that send a
// whole request every 3 s (inside the idle time) and read their answers;
// either is opened again whenever the service closes it.  Every one has
// been opened, and has sent its first bytes, once the constructor returns.
class SlowCrowd {
public:
  SlowCrowd(const qvtest::NoteServiceProcess &service, int ofEach) {
    if (service.scheme() == u"https") {
      m_tls = SSL_CTX_new(TLS_client_method());
      SSL_CTX_load_verify_locations(m_tls, service.caFile().toLocal8Bit().constData(), nullptr);
      SSL_CTX_set_verify(m_tls, SSL_VERIFY_PEER, nullptr);
    }
    for (int i = 0; i < 2 * ofEach; ++i)
      m_peers.emplace_back(
          [this, port = service.port(), keptAlive = i % 2 == 1] { keepUp(port, keptAlive); });
    EXPECT_TRUE(qvtest::waitUntil([this] { return m_opened == int(m_peers.size()); },
                                  std::chrono::seconds(60)))
        << m_opened << " of " << m_peers.size() << " opened";
  }
  ~SlowCrowd() {
    m_stop = true;
    for (std::thread &peer : m_peers)
      peer.join();
    SSL_CTX_free(m_tls);
  }
  SlowCrowd(const SlowCrowd &) = delete;
  SlowCrowd &operator=(const SlowCrowd &) = delete;

private:
  void keepUp(int port, bool keptAlive) {
    const std::string &opening = keptAlive ? kKeptRequest : kSlowBodyHead;
    const std::string &next = keptAlive ? kKeptRequest : kBodyByte;
    const auto interval = std::chrono::milliseconds(keptAlive ? 3000 : 2000);
    bool counted = false;
    std::unique_ptr<CrowdLink> link;
    std::chrono::steady_clock::time_point due;
    while (!m_stop) {
      if (!link || !link->isOpen()) {
        link = std::make_unique<CrowdLink>(port, m_tls);
        due = std::chrono::steady_clock::now() + interval;
        if (link->isOpen() && link->sendText(opening) && !counted) {
          counted = true;
          ++m_opened;
        }
        link->stopWaiting();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const bool isDue = std::chrono::steady_clock::now() >= due;
      if (isDue)
        due += interval;
      if (link->isOpen() && (!link->drained() || (isDue && !link->sendText(next))))
        link.reset();
    }
  }

  inline static const std::string kSlowBodyHead =
      "POST /service/authenticate HTTP/1.1\r\nHost: x\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 64\r\n\r\n";
  inline static const std::string kBodyByte = "a";
  inline static const std::string kKeptRequest =
      "GET /resource/download/pc HTTP/1.1\r\nHost: x\r\n\r\n";

  SSL_CTX *m_tls = nullptr; // over TLS when set
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_opened{0};
  std::vector<std::thread> m_peers;
};

// A signed-in request made while a crowd of each slow kind, more than the
// service has workers, is kept up: answered within two request deadlines
// (before that, within the client's own 60 s time-out or never).
void expectAnsweredDespiteACrowd(const qvtest::NoteServiceProcess &service,
                                 const std::string &token) {
  const SlowCrowd crowd(service, kCrowdOfEach);
  const auto start = std::chrono::steady_clock::now();
  const Reply r = ServiceClient(service).get("/v2/Meta/GetLastUpdateTime", token);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCutWithin);
}

class PlainServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(service.start(QStringLiteral(NOTESERVICE_PATH),
                              {QStringLiteral("--memory"), QStringLiteral("--http")}))
        << service.errorText().toStdString();
    client = std::make_unique<ServiceClient>(service);
    token = client->signUp("ann@example.org");
    ASSERT_FALSE(token.empty());
  }

  qvtest::NoteServiceProcess service;
  std::unique_ptr<ServiceClient> client;
  std::string token;
};

} // namespace

// Each request announces a body and sends none: the answer comes from the
// headers alone, without waiting for a byte of it.
TEST_F(PlainServiceTest, HeadersDecideBeforeTheBodyIsRead) {
  const QJsonObject account = client->get("/v1/account/metadata", token).object();
  ASSERT_EQ(client
                ->control("POST", "/control/quota",
                          {{"userId", account.value(u"userId").toString().toLongLong()},
                           {"maxAttachmentSize", 1}})
                .status,
            200);
  // A second account keeps the limit 0, which stands for 25 MB.
  const std::string other = client->signUp("bob@example.org");
  ASSERT_FALSE(other.empty());
  const struct {
    const char *name;
    std::string head;
    const char *status;
  } cases[] = {
      {"no token, 200 MB", "POST /v2/note HTTP/1.1\r\nContent-Length: 209715200\r\n", "401"},
      {"a wrong token, 200 MB",
       "POST /v2/note HTTP/1.1\r\nAuthorization: x\r\nContent-Length: 2000\r\n", "401"},
      {"a note of 200 MB",
       "POST /v2/note HTTP/1.1\r\nAuthorization: " + token + "\r\nContent-Length: 209715200\r\n",
       "413"},
      {"a sign-in of 1 MB", "POST /service/authenticate HTTP/1.1\r\nContent-Length: 1048576\r\n",
       "413"},
      {"an attachment over the account's 1 MB and its frame",
       "POST /v2/note-attachment HTTP/1.1\r\nAuthorization: " + token +
           "\r\nContent-Length: 1114113\r\n",
       "413"},
      {"an attachment over 25 MB and its frame, for an account without a limit",
       "POST /v2/note-attachment HTTP/1.1\r\nAuthorization: " + other +
           "\r\nContent-Length: 26279937\r\n",
       "413"},
      {"a feedback report of 2 MB", "POST /feedback/post HTTP/1.1\r\nContent-Length: 2097152\r\n",
       "413"},
      {"a body without a length",
       "POST /v2/note HTTP/1.1\r\nAuthorization: " + token + "\r\nTransfer-Encoding: chunked\r\n",
       "411"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusLineFor(service.port(), c.head + "Host: x\r\n\r\n").substr(9, 3), c.status);
  }
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}

// Feedback comes without a token, so what the service keeps of it is
// bounded in all: past 16 MB a report is refused and those kept stay.
TEST_F(PlainServiceTest, TheFeedbackKeptIsBounded) {
  httplib::Client raw("127.0.0.1", service.port());
  const std::string report((size_t(1) << 20) - 4096, 'f');
  const auto post = [&] {
    const httplib::Result r = raw.Post(
        "/feedback/post", httplib::MultipartFormDataItems{{"data", report, "", "text/plain"}});
    return r ? r->status : 0;
  };
  int kept = 0;
  for (int i = 0; i < 20 && post() == 200; ++i)
    ++kept;
  EXPECT_EQ(kept, 16);
  EXPECT_EQ(post(), 507);
  const QJsonArray feedback =
      client->control("GET", "/control/state").object().value(u"feedback").toArray();
  EXPECT_EQ(feedback.size(), kept);
}

// A head that never ends, on the service's ports plain and TLS and on the
// control port: the service stops reading it and closes the connection
// instead of keeping it, and serves the next request.
TEST_F(PlainServiceTest, AnEndlessRequestHeadIsCutOff) {
  for (const EndlessHead &head : kEndlessHeads) {
    SCOPED_TRACE(head.name);
    EXPECT_LT(plainSentBeforeClose(service.port(), head), kEndless);
    EXPECT_LT(plainSentBeforeClose(service.controlPort(), head), kEndless);
  }
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
  EXPECT_EQ(client->control("GET", "/control/state").status, 200);
}

TEST_F(NoteServiceTest, AnEndlessRequestHeadOverTlsIsCutOff) {
  for (const EndlessHead &head : kEndlessHeads) {
    SCOPED_TRACE(head.name);
    EXPECT_LT(tlsSentBeforeClose(service, head), kEndless);
  }
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}

// A head that comes a byte at a time, each well inside the read time-out,
// holds its worker no longer than the read time-out in all.
TEST_F(PlainServiceTest, ASlowRequestHeadIsCutAtItsDeadline) {
  const int fd = connectTo(service.port());
  ASSERT_GE(fd, 0);
  EXPECT_LT(trickledUntilCut(kSlowHeadOpening, "a", plainSender(fd)), kCutWithin);
  close(fd);
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}

// Over TLS the same holds for the head, and for a handshake that comes a
// byte at a time (a record that announces 512 bytes, then its bytes).
TEST_F(NoteServiceTest, ASlowHeadOrHandshakeOverTlsIsCutAtItsDeadline) {
  auto handshake = std::async(std::launch::async, [this] {
    const int fd = connectTo(service.port());
    const auto took = fd < 0 ? kTrickleLimit
                             : trickledUntilCut(std::string("\x16\x03\x01\x02\x00", 5),
                                                std::string(1, '\0'), plainSender(fd));
    close(fd);
    return took;
  });
  std::chrono::milliseconds head = kTrickleLimit;
  EXPECT_TRUE(withTlsConnection(
      service, [&](SSL *ssl) { head = trickledUntilCut(kSlowHeadOpening, "a", tlsSender(ssl)); }));
  EXPECT_LT(head, kCutWithin) << "the head";
  EXPECT_LT(handshake.get(), kCutWithin) << "the handshake";
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}

// Slow bodies and kept-alive connections, each more than the service has
// workers, keep no signed-in request waiting: a slow body is cut at its
// request's deadline, and a connection between requests holds no worker.
TEST_F(PlainServiceTest, SlowBodiesAndKeptAliveConnectionsKeepNoRequestWaiting) {
  expectAnsweredDespiteACrowd(service, token);
}

TEST_F(NoteServiceTest, SlowBodiesAndKeptAliveConnectionsOverTlsKeepNoRequestWaiting) {
  expectAnsweredDespiteACrowd(service, token);
}

// Without the control token the answer ends the connection: nothing more
// is read on it, a request with the token included.
TEST_F(PlainServiceTest, TheControlPortClosesAfterRefusingAToken) {
  const int fd = connectTo(service.controlPort());
  ASSERT_GE(fd, 0);
  const auto exchange = [fd](const std::string &request, bool untilClosed) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((untilClosed || answer.empty() || answer.back() != '}') &&
           (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, size_t(n));
    return answer;
  };
  EXPECT_EQ(exchange("GET /control/state HTTP/1.1\r\nHost: x\r\n\r\n", false).substr(9, 3), "401");
  EXPECT_EQ(exchange("GET /control/state HTTP/1.1\r\nHost: x\r\nX-Control-Token: " +
                         service.controlToken().toStdString() + "\r\n\r\n",
                     true),
            "");
  close(fd);
}

// Over HTTPS on one kept-alive connection: the body of a POST that a fault
// answers is read off the connection, so the next request is itself.
TEST_F(NoteServiceTest, AFaultAnsweringAPostInPlaceLeavesNothingOnTheConnection) {
  client->addFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"status", 500}});
  client->control("DELETE", "/control/log");
  httplib::Client kept(service.baseUrl().toStdString());
  kept.set_ca_cert_path(service.caFile().toStdString());
  kept.enable_server_certificate_verification(true);
  kept.set_keep_alive(true);
  const httplib::Headers auth{{"Authorization", token}};
  const std::string note = R"({"globalId":")" + noteId(0).toStdString() + R"(","title":"t"})";
  for (int i = 0; i < 2; ++i) {
    const httplib::Result posted = kept.Post("/v2/note", auth, note, "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 500);
    const httplib::Result stamp = kept.Get("/v2/Meta/GetLastUpdateTime", auth);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->status, 200);
  }
  const QJsonArray log = client->control("GET", "/control/log").array();
  ASSERT_EQ(log.size(), 4) << QJsonDocument(log).toJson().toStdString();
  for (int i = 0; i < 4; ++i) {
    const QJsonObject entry = log[i].toObject();
    EXPECT_EQ(entry.value(u"status").toInt(), i % 2 == 0 ? 500 : 200);
    EXPECT_EQ(entry.value(u"path").toString(),
              i % 2 == 0 ? u"/v2/note" : u"/v2/Meta/GetLastUpdateTime");
  }
  EXPECT_EQ(client->get("/v2/notes/" + noteId(0).toStdString(), token).array().size(), 0);
}

// An empty answer cut after 0 bytes is whole; it must not hold its worker.
TEST_F(NoteServiceTest, ACutOfAnEmptyAnswerEndsAndLeavesTheWorkersFree) {
  client->addFault({{"path", "Meta"}, {"status", 500}, {"cutAfter", 0}});
  for (int i = 0; i < 12; ++i) {
    const Reply r = client->get("/v2/Meta/GetLastUpdateTime", token);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
  }
  client->control("DELETE", "/control/faults");
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}

// More requests at once than a small pool of workers; idle connections are
// kept only briefly.
TEST_F(NoteServiceTest, ManyConnectionsAreServedAtOnce) {
  const int rule = client->addFault({{"path", "Meta"}, {"hang", true}});
  constexpr int kHeld = 12;
  std::vector<std::future<int>> held;
  for (int i = 0; i < kHeld; ++i)
    held.push_back(std::async(std::launch::async, [&] {
      return ServiceClient(service).get("/v2/Meta/GetLastUpdateTime", token).status;
    }));
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return client->control("GET", "/control/hung").object().value(u"count").toInt() == kHeld;
  }));
  client->control("POST", "/control/release?id=" + std::to_string(rule));
  for (std::future<int> &f : held)
    EXPECT_EQ(f.get(), 200);

  client->control("DELETE", "/control/faults");
  httplib::Client kept(service.baseUrl().toStdString());
  kept.set_ca_cert_path(service.caFile().toStdString());
  kept.set_keep_alive(true);
  const httplib::Result r = kept.Get("/resource/download/pc");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Keep-Alive").rfind("timeout=5,", 0), 0u)
      << r->get_header_value("Keep-Alive");
}

TEST_F(NoteServiceTest, SignOutForgetsThatTokenOnly) {
  const Reply signIn = client->post(
      "/service/authenticate?type=email&username=ann%40example.org&password=secret%20pw", {});
  const std::string other = signIn.object().value(u"token").toString().toStdString();
  ASSERT_FALSE(other.empty());

  EXPECT_EQ(client->post("/service/logout", {}, token).status, 200);
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 401);
  EXPECT_EQ(client->post("/service/logout", {}, token).status, 401);
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", other).status, 200);
}

// The log holds the last entries only, long bodies cut, and no body of a
// request without a live token.
TEST_F(PlainServiceTest, TheLogIsABoundedRingWithoutUnauthenticatedBodies) {
  client->control("DELETE", "/control/log");
  const QString longContent(50 * 1024, u'x');
  ASSERT_EQ(client->post("/v2/note", {{"title", "long"}, {"content", longContent}}, token).status,
            200);
  EXPECT_EQ(client->post("/v2/note", {{"title", "not logged"}}, "wrong").status, 401);
  const QJsonArray two = client->control("GET", "/control/log").array();
  ASSERT_EQ(two.size(), 2);
  const QJsonObject cut = two[0].toObject();
  EXPECT_FALSE(cut.contains(u"body"));
  EXPECT_EQ(cut.value(u"bodyCut").toString().size(), 4096);
  EXPECT_GT(cut.value(u"bodySize").toInt(), 50 * 1024);
  const QJsonObject refused = two[1].toObject();
  EXPECT_EQ(refused.value(u"status").toInt(), 401);
  EXPECT_FALSE(refused.contains(u"body") || refused.contains(u"bodyCut"));

  httplib::Client kept("127.0.0.1", service.port());
  kept.set_keep_alive(true);
  for (int i = 0; i < 1005; ++i)
    ASSERT_TRUE(kept.Get("/resource/download/pc"));
  const QJsonArray ring = client->control("GET", "/control/log").array();
  ASSERT_EQ(ring.size(), 1000);
  EXPECT_EQ(ring.first().toObject().value(u"seq").toInt(), 8);
  EXPECT_EQ(ring.last().toObject().value(u"seq").toInt(), 1007);
}
