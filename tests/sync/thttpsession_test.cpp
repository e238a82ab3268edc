// The HTTP session against the real local note service over HTTPS with the
// certificate checks on: headers and where the token goes, the status and
// error contracts of each operation, replies that are broken on purpose
// (fault rules of the service), stream downloads, time-outs and the stop
// flag.
#include "sync/thttpsession.h"
#include "sync/tqvhttp.h"

#include "noteservicefixture.h"
#include "rawreplyserver.h"
#include "testenv.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <httplib.h>

#include <future>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kMetadata = QStringLiteral("/v1/account/metadata?12345");

class HttpSessionTest : public SignedInServiceSuite {
protected:
  static void SetUpTestSuite() {
    StartService(QStringLiteral("session@example.com"), QStringLiteral("pw 1&2"));
  }
  void SetUp() override {
    SignedInServiceSuite::SetUp();
    sService->ClearFaults();
    sService->ClearLog();
    Prepare(*fSession);
  }
  void TearDown() override { sService->ClearFaults(); }

  void Prepare(THttpSession &ASession) {
    ASession.SetUserAgent(QStringLiteral("ua;varek_desktop_windows/1.0/dev-test/channel=t"));
    ASession.ClearHeader();
    ASession.AddHeader(QStringLiteral("Authorization:") + sToken);
  }
  static QString Url(const QString &APath) { return sService->BaseUrl() + APath; }
  QJsonObject LastLogEntry() {
    const QJsonArray log = sService->Log();
    return log.isEmpty() ? QJsonObject() : log.last().toObject();
  }
  // A metadata read that the service holds ends at once, empty, when this
  // thread sets the stop flag of ASession (which keeps it set: fStop).
  void ExpectStopAbortsAHeldRead(THttpSession &ASession) {
    sService->AddFault({{"path", "metadata"}, {"hang", true}});
    ASession.SetStopFlag(&fStop);
    auto done = std::async(std::launch::async, [&] { return ASession.Get(Url(kMetadata)); });
    ASSERT_TRUE(qvtest::waitUntil([] { return sService->HungCount() > 0; }));
    fStop = true;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(done.get().isEmpty());
  }
  QJsonObject CreateNote(const QJsonObject &ANote) {
    QJsonValue reply;
    fSession->PostJson(Url(QStringLiteral("/v2/note")), ANote, reply);
    return reply.toObject();
  }

  std::atomic<bool> fStop{false};
};

} // namespace

TEST_F(HttpSessionTest, GetSendsTheCommonHeadersAndReadsTheGzippedJson) {
  QJsonValue reply;
  ASSERT_TRUE(fSession->Get(Url(kMetadata), reply));
  EXPECT_EQ(fSession->ResponseCode(), 200);
  EXPECT_EQ(fSession->ResponseText(), QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_FALSE(reply.toObject().value(u"userId").toString().isEmpty());
  const QJsonObject entry = LastLogEntry();
  EXPECT_EQ(entry.value(u"device").toString(), QStringLiteral("dev-test"));
  EXPECT_TRUE(entry.value(u"authorization").toBool());
  const QJsonObject headers = entry.value(u"headers").toObject();
  EXPECT_EQ(headers.value(u"Accept-Encoding").toString(),
            QStringLiteral("deflate, gzip, identity"));
  EXPECT_EQ(headers.value(u"User-Agent").toString(),
            QStringLiteral("ua;varek_desktop_windows/1.0/dev-test/channel=t"));
}

TEST_F(HttpSessionTest, WithoutTheExtraAuthorityTheServiceIsNotTrusted) {
  fApp->ForgetCAFile();
  THttpSession untrusting(fApp.get());
  Prepare(untrusting);
  EXPECT_TRUE(untrusting.Get(Url(kMetadata)).isEmpty());
  EXPECT_EQ(untrusting.ResponseCode(), 0);
  EXPECT_TRUE(sService->Log().isEmpty());
}

// The same service under a name that is not a configured host (its
// certificate also names "localhost") gets no token.
TEST_F(HttpSessionTest, TokenGoesOnlyToConfiguredHosts) {
  const QString elsewhere =
      QStringLiteral("https://localhost:%1/v1/account/metadata").arg(sService->Port());
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  EXPECT_THROW(fSession->Get(elsewhere, sink), ETokenInvalid);
  EXPECT_EQ(sink.size(), 0);
  EXPECT_FALSE(LastLogEntry().value(u"authorization").toBool(true));
  fSession->Get(Url(kMetadata));
  EXPECT_TRUE(LastLogEntry().value(u"authorization").toBool());
}

TEST_F(HttpSessionTest, Status401RaisesOnEveryGetForm) {
  fSession->ClearHeader();
  fSession->AddHeader(QStringLiteral("Authorization:not-a-token"));
  QJsonValue json;
  QBuffer stream;
  stream.open(QIODevice::WriteOnly);
  EXPECT_THROW(fSession->Get(Url(kMetadata)), ETokenInvalid);
  EXPECT_THROW(fSession->Get(Url(kMetadata), json), ETokenInvalid);
  EXPECT_THROW(fSession->Get(Url(kMetadata), stream), ETokenInvalid);
  try {
    fSession->Get(Url(kMetadata));
  } catch (const ETokenInvalid &e) {
    EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("登陆信息过期,请注销后重新登陆"));
  }
}

TEST_F(HttpSessionTest, StatusContractsOfGetPostAndDelete) {
  sService->AddFault({{"method", "GET"}, {"path", "metadata"}, {"status", 403}});
  QJsonValue json;
  QBuffer stream;
  stream.open(QIODevice::WriteOnly);
  EXPECT_FALSE(fSession->Get(Url(kMetadata), json));
  EXPECT_FALSE(fSession->Get(Url(kMetadata), stream));
  EXPECT_EQ(stream.size(), 0);
  sService->ClearFaults();

  // A missing note: GET text forms give nothing, the JSON form still succeeds.
  EXPECT_TRUE(fSession->Get(Url(QStringLiteral("/v1.2/note-attachment/nothing"))).isEmpty());
  EXPECT_EQ(fSession->ResponseCode(), 404);
  EXPECT_TRUE(fSession->Get(Url(QStringLiteral("/v1.2/note-attachment/nothing")), json));
  EXPECT_TRUE(json.isUndefined());

  EXPECT_EQ(fSession->Delete(Url(QStringLiteral("/v1.2/note/nothing"))),
            QStringLiteral("HTTP/1.1 404 Not Found"));
  const QJsonObject note = CreateNote({{"title", "t"}, {"content", "c"}, {"tags", QJsonArray()}});
  const QString id = note.value(u"id").toString();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(fSession->ResponseCode(), 200);

  fSession->AddHeader(QStringLiteral("If-Match: \"version:stale\""));
  fSession->SetRequestContentType(QStringLiteral("multipart/form-data; boundary=x"));
  try {
    // The tag's raw quotes in the query must not cost the request its token.
    fSession->PostJson(Url(QStringLiteral("/v1.2/note/%1?If-Match=\"version:stale\"").arg(id)),
                       QStringLiteral("{\"title\":\"u\"}"));
    ADD_FAILURE() << "a stale version must raise";
  } catch (const EQVHttpError &e) {
    EXPECT_EQ(e.ResponseCode(), 412);
  }
  EXPECT_EQ(fSession->ResponseCode(), 412);
  EXPECT_EQ(fSession->RequestContentType(), QStringLiteral("multipart/form-data; boundary=x"));

  fSession->ClearHeader();
  fSession->AddHeader(QStringLiteral("Authorization:") + sToken);
  EXPECT_EQ(fSession->Delete(Url(QStringLiteral("/v1.2/note/") + id)), QStringLiteral("{}"));
}

// Broken replies reach the caller as a clear failure, never as a crash or a
// half-read value.
TEST_F(HttpSessionTest, BrokenRepliesFailCleanly) {
  QJsonValue json;
  sService->AddFault({{"path", "metadata"}, {"body", "{\"userId\": \"1\""}});
  EXPECT_TRUE(fSession->Get(Url(kMetadata), json));
  EXPECT_TRUE(json.isUndefined());
  sService->ClearFaults();

  sService->AddFault({{"path", "metadata"}, {"cutAfter", 5}});
  EXPECT_TRUE(fSession->Get(Url(kMetadata)).isEmpty());
  EXPECT_FALSE(fSession->Get(Url(kMetadata), json) && !json.isUndefined());
  sService->ClearFaults();

  fSession->SetMaxReplySize(16);
  EXPECT_TRUE(fSession->Get(Url(kMetadata)).isEmpty());
  EXPECT_THROW(CreateNote({{"title", "big reply"}, {"content", QString(100, u'x')}}), EQVHttpError);
  fSession->SetMaxReplySize(THttpSession::DefaultMaxReplySize);

  sService->AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"lostReply", true}});
  try {
    CreateNote({{"title", "lost"}});
    ADD_FAILURE() << "a lost reply must raise";
  } catch (const EQVHttpError &e) {
    EXPECT_EQ(e.ResponseCode(), 0);
  }
}

TEST_F(HttpSessionTest, StreamDownloadGetsTheExactBytes) {
  const QJsonObject note = CreateNote({{"title", "with file"}, {"content", "c"}});
  const QString noteId = note.value(u"id").toString();
  QByteArray file(300000, '\0');
  for (qsizetype i = 0; i < file.size(); ++i)
    file[i] = char((i * 7919) & 0xFF);
  const QByteArray boundary = "qvtestboundary";
  QByteArray body = AttachmentUploadBody(
      boundary, {{"noteId", noteId}, {"filename", "b.bin"}, {"type", "attachment"}}, file);
  QBuffer request(&body);
  request.open(QIODevice::ReadOnly);
  QBuffer response;
  response.open(QIODevice::WriteOnly);
  fSession->SetRequestContentType(QStringLiteral("multipart/form-data; boundary=") +
                                  QString::fromLatin1(boundary));
  fSession->Post(Url(QStringLiteral("/v2/note-attachment?r=1")), request, response);
  const QString url = QJsonDocument::fromJson(response.data()).object().value(u"url").toString();
  ASSERT_TRUE(url.startsWith(sService->BaseUrl())) << url.toStdString();

  QBuffer download;
  download.open(QIODevice::WriteOnly);
  ASSERT_TRUE(fSession->Get(url + QStringLiteral("?r=2"), download));
  EXPECT_EQ(download.data(), file);

  QBuffer missing;
  missing.open(QIODevice::WriteOnly);
  EXPECT_FALSE(fSession->Get(Url(QStringLiteral("/nothing-here")), missing));
  EXPECT_EQ(missing.size(), 0);
}

TEST_F(HttpSessionTest, ReadTimeOutEndsASilentServer) {
  sService->AddFault({{"path", "metadata"}, {"hang", true}});
  fSession->Http().SetReadTimeout(1000);
  EXPECT_TRUE(fSession->Get(Url(kMetadata)).isEmpty());
  EXPECT_EQ(fSession->ResponseCode(), 0);
}

// A server that announces a long answer (AAnnounced bytes; ALength when
// none is given) and then sends ALength bytes one per AInterval, and counts
// what it sent.
class TricklingServer {
public:
  TricklingServer(std::chrono::milliseconds AInterval, int ALength, int64_t AAnnounced = -1)
      : fInterval(AInterval), fLength(ALength), fAnnounced(AAnnounced < 0 ? ALength : AAnnounced) {
    fListener = ListenOnLoopback(fPort);
    if (fPort == 0)
      return;
    fThread = std::thread([this] { Serve(); });
  }
  ~TricklingServer() {
    fStop = true;
    shutdown(fListener, SHUT_RDWR);
    if (fThread.joinable())
      fThread.join();
    close(fListener);
  }
  int Port() const { return fPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/slow").arg(fPort); }
  // The answer's bytes the client took before it went.
  int Sent() const { return fSent; }
  int Length() const { return fLength; }

private:
  void Serve() {
    const int peer = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
      return;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fAnnounced) + "\r\n\r\n";
    bool open = send(peer, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    // Once the client is gone its reset fails the next send.
    for (int i = 0; open && i < fLength && !fStop; ++i) {
      std::this_thread::sleep_for(fInterval);
      open = send(peer, "x", 1, MSG_NOSIGNAL) == 1;
      fSent += open ? 1 : 0;
    }
    close(peer);
  }

  const std::chrono::milliseconds fInterval;
  const int fLength;
  const int64_t fAnnounced;
  int fListener = -1;
  int fPort = 0;
  std::atomic<int> fSent{0};
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// One byte every 100 ms: slower than the low-speed limit.
TEST_F(HttpSessionTest, ATricklingServerTripsTheLowSpeedLimit) {
  TricklingServer server(std::chrono::milliseconds(100), 600);
  ASSERT_GT(server.Port(), 0);
  fSession->Http().SetReadTimeout(1000);
  auto done = std::async(std::launch::async, [&] { return fSession->Get(server.Url()); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the transfer would have lasted a minute";
  EXPECT_TRUE(done.get().isEmpty());
  EXPECT_EQ(fSession->ResponseCode(), 200);
  EXPECT_THROW(fSession->PostJson(server.Url(), QStringLiteral("{}")), EQVHttpError)
      << "the server is gone: any transport error raises";
}

// One byte every 10 ms: above the low-speed limit, so only the request's
// deadline (its two time-outs and a little for the bytes) ends it, long
// before the answer would; announcing a gigabyte buys the server no time.
TEST_F(HttpSessionTest, ATricklingServerIsCutAtTheDeadline) {
  fSession->Http().SetConnectTimeout(1000);
  fSession->Http().SetReadTimeout(1000);
  for (const int64_t announced : {int64_t(3000), int64_t(1) << 30}) {
    SCOPED_TRACE(announced);
    TricklingServer server(std::chrono::milliseconds(10), 3000, announced);
    ASSERT_GT(server.Port(), 0);
    auto done = std::async(std::launch::async, [&] { return fSession->Get(server.Url()); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(done.get().isEmpty());
    EXPECT_LT(server.Sent(), server.Length()) << "the whole answer was read";
  }
}

// Status lines that libcurl reads (two spaces before the code, the
// protocol's name in any case) hand the body to the sink with the status
// the transfer ends with, never with none.  A line whose code libcurl does
// not read as written (it takes one in lower case for a 200) gives nothing
// and fails, so an error page never passes for the answer; so does one
// whose code is no status of three digits, which libcurl completes after
// "HTTP/2 " with whatever number follows.
TEST(HttpClient, TheBodyComesWithTheStatusLibcurlRead) {
  const struct {
    const char *line;
    int32_t status; // 0: the transfer fails
  } cases[] = {{"HTTP/1.1  201 Created", 201}, {"http/1.1 200 OK", 200}, {"Http/1.1 200 OK", 200},
               {"http/1.1 404 Not Found", 0},  {"HTTP/2 200", 200},      {"HTTP/2 0", 0},
               {"HTTP/2 000 None", 0},         {"HTTP/2 099", 0},        {"HTTP/2 -5", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    OneReplyServer server(std::string(c.line) + "\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_GT(server.Port(), 0);
    TQVHTTP http;
    std::vector<int32_t> statuses;
    const TQVHttpResult result =
        http.Get(server.Url(), {}, [&](int32_t AStatus, const char *, size_t) {
          statuses.push_back(AStatus);
          return true;
        });
    EXPECT_EQ(result.Completed, c.status != 0) << result.Error.toStdString();
    EXPECT_EQ(result.Status, c.status);
    EXPECT_EQ(result.StatusLine, QString::fromLatin1(c.line));
    EXPECT_EQ(statuses, c.status != 0 ? std::vector<int32_t>{c.status} : std::vector<int32_t>{});
  }
}

// A download whose status line spells the protocol in lower case is the
// file, whole: never an empty stream taken as complete.
TEST_F(HttpSessionTest, ALowerCaseStatusLineStillDeliversTheBody) {
  OneReplyServer server("http/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ASSERT_GT(server.Port(), 0);
  QBuffer download;
  download.open(QIODevice::WriteOnly);
  ASSERT_TRUE(fSession->Get(server.Url(), download));
  EXPECT_EQ(download.data(), QByteArray("hello"));
  EXPECT_EQ(fSession->ResponseCode(), 200);
}

// A server on a loopback port of its own, listening on its own thread
// until it goes.
template <class Server> struct RunningServer {
  template <class... Args> explicit RunningServer(Args &&...AArgs) : server(AArgs...) {
    server.set_keep_alive_max_count(1); // no idle connection holds up stop()
  }
  ~RunningServer() {
    server.stop();
    if (thread.joinable())
      thread.join();
  }
  int Start() {
    const int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    return port;
  }
  Server server;
  std::thread thread;
};

// A request that starts on https follows an https redirect but never one to
// plain http; the http server is never reached.
TEST_F(HttpSessionTest, HttpsNeverRedirectsToHttp) {
  RunningServer<httplib::Server> plain;
  std::atomic<int> reached{0};
  plain.server.Get("/landed", [&](const httplib::Request &, httplib::Response &res) {
    ++reached;
    res.set_content("plain", "text/plain");
  });
  const int plainPort = plain.Start();
  const std::string dir = sService->DataDir().toStdString();
  RunningServer<httplib::SSLServer> secure((dir + "/server.pem").c_str(),
                                           (dir + "/server.key").c_str());
  secure.server.Get("/to-http", [&](const httplib::Request &, httplib::Response &res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort) + "/landed");
  });
  secure.server.Get("/to-https", [&](const httplib::Request &, httplib::Response &res) {
    res.set_redirect(Url(QStringLiteral("/resource/download/pc")).toStdString());
  });
  const QString base = QStringLiteral("https://127.0.0.1:%1").arg(secure.Start());

  EXPECT_TRUE(fSession->Get(base + "/to-http").isEmpty());
  EXPECT_EQ(fSession->ResponseCode(), 302);
  EXPECT_THROW(fSession->PostJson(base + "/to-http", QStringLiteral("{}")), EQVHttpError);
  EXPECT_EQ(reached.load(), 0);
  fSession->Get(base + "/to-https");
  EXPECT_EQ(fSession->ResponseCode(), 200);
}

TEST_F(HttpSessionTest, StopFlagAbortsATransferFromAnotherThread) {
  ExpectStopAbortsAHeldRead(*fSession);
  // A stopped session starts nothing new.
  EXPECT_TRUE(fSession->Get(Url(kMetadata)).isEmpty());
  fSession->SetStopFlag(nullptr);
}

// Sessions that share a pool of idle clients: a client goes back only when
// nothing of its session stays on it, and a kept client behaves as a new one.
class PooledSessionTest : public HttpSessionTest {
protected:
  std::unique_ptr<THttpSession> NewPooled() {
    auto session = std::make_unique<THttpSession>(fApp.get(), fPool);
    Prepare(*session);
    return session;
  }
  bool PoolHasIdle() {
    std::unique_ptr<TQVHTTP> client = fPool->Take();
    const bool idle = client != nullptr;
    if (client)
      fPool->Give(std::move(client));
    return idle;
  }

  std::shared_ptr<THttpClientPool> fPool = std::make_shared<THttpClientPool>();
};

TEST_F(PooledSessionTest, AKeptClientStartsClean) {
  std::atomic<bool> stop{false};
  {
    auto first = NewPooled();
    first->SetStopFlag(&stop);
    first->ClearHeader();
    first->AddHeader(QStringLiteral("Authorization:not-a-token"));
    EXPECT_THROW(first->Get(Url(kMetadata)), ETokenInvalid);
  }
  ASSERT_TRUE(PoolHasIdle()) << "a complete 401 leaves the connection fit for use";
  // The ended session's flag, its status and its header lines stay behind.
  stop = true;
  auto second = NewPooled();
  EXPECT_EQ(second->ResponseCode(), 0);
  EXPECT_TRUE(second->ResponseText().isEmpty());
  QJsonValue reply;
  ASSERT_TRUE(second->Get(Url(kMetadata), reply));
  EXPECT_EQ(second->ResponseCode(), 200);
  EXPECT_TRUE(LastLogEntry().value(u"authorization").toBool());
}

TEST_F(PooledSessionTest, AClientWithAFailedTransferARefusalOrChangedSettingsIsNotKept) {
  sService->AddFault({{"path", "metadata"}, {"cutAfter", 5}});
  EXPECT_TRUE(NewPooled()->Get(Url(kMetadata)).isEmpty());
  EXPECT_FALSE(PoolHasIdle()) << "a cut reply";
  sService->ClearFaults();
  {
    auto changed = NewPooled();
    changed->Http().SetReadTimeout(1000);
    EXPECT_FALSE(changed->Get(Url(kMetadata)).isEmpty());
  }
  EXPECT_FALSE(PoolHasIdle()) << "a client changed through Http()";
  sService->AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"status", 413}});
  QJsonValue reply;
  EXPECT_THROW(
      NewPooled()->PostJson(Url(QStringLiteral("/v2/note")), QJsonObject{{"title", "t"}}, reply),
      EQVHttpError);
  EXPECT_FALSE(PoolHasIdle()) << "a refused POST, whose body may be left unread";
}

TEST_F(PooledSessionTest, AKeptClientIsStoppedFromAnotherThread) {
  NewPooled()->Get(Url(kMetadata));
  ASSERT_TRUE(PoolHasIdle());
  auto session = NewPooled();
  ExpectStopAbortsAHeldRead(*session);
  session.reset();
  EXPECT_FALSE(PoolHasIdle()) << "an aborted transfer";
}
