// What the service does with a connection: bodies judged by their headers
// before they are read, faults that answer in place while a body is on the
// way, cut answers with nothing to cut, many connections at once, sign-out
// and the bounded request log.
#include "noteservicefixture.h"

#include "testenv.h"

#include <arpa/inet.h>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sends `head` (a request without its body) on a new connection and gives
// the status line of the answer, or "" when none came.
std::string statusLineFor(int port, const std::string &head) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
    char buffer[512];
    ssize_t n = 0;
    while (answer.find("\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, size_t(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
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
                           {"maxAttachmentSize", 1000}})
                .status,
            200);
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
      {"an attachment over the account's largest",
       "POST /v2/note-attachment HTTP/1.1\r\nAuthorization: " + token +
           "\r\nContent-Length: 200000\r\n",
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
