// The control interface: fault rules, token expiry, going offline, the
// request log and the control token.
#include "noteservicefixture.h"

#include "testenv.h"

#include <future>

namespace {

// Tests that steer a running note service through its control interface and then check what an
// ordinary client sees. Most follow one path: a control request sets a rule or state, requests go
// out with the signed-up account's token, and the statuses, bodies or log entries are compared.
// Fault rules stay in force until deleted, so a test that sets a second rule deletes the first one
// beforehand. The helper sends its requests one after another and appends their statuses, so an
// entry's position is the request's number, which is what the count-based rules are checked
// against.
int stampRequests(ServiceClient &c, const std::string &token, int n, std::vector<int> &statuses) {
  for (int i = 0; i < n; ++i)
    statuses.push_back(c.get("/v2/Meta/GetLastUpdateTime", token).status);
  return n;
}

} // namespace

TEST_F(NoteServiceTest, StatusAndBodyRulesAnswerInPlaceOfTheServiceForTheNthMatchOnly) {
  // The rule's fields must match together: a GET for the stamp passes a rule that asks for POST,
  // even though the path fits. With nth 2, the first request gets 200, the second 503, and later
  // ones 200 again, so the rule is spent after its one match.
  struct Case {
    QJsonObject rule;
    std::vector<int> expected; // statuses of four stamp requests
  } cases[] = {
      {{{"path", "Meta"}, {"status", 500}}, {500, 500, 500, 500}},
      {{{"path", "Meta"}, {"status", 503}, {"nth", 2}}, {200, 503, 200, 200}},
      {{{"path", "Meta"}, {"method", "POST"}, {"status", 500}}, {200, 200, 200, 200}},
      {{{"path", "^/v2/note$"}, {"status", 500}}, {200, 200, 200, 200}},
      {{{"path", "Meta"}, {"device", "other"}, {"status", 500}}, {200, 200, 200, 200}},
      {{{"path", "Meta"}, {"body", "{\"truncated"}, {"nth", 3}}, {200, 200, 200, 200}},
  };
  for (const Case &c : cases) {
    // Without this the previous case's rule would still stand, and the 500 for all Meta requests
    // could answer in the cases after it.
    client->control("DELETE", "/control/faults");
    ASSERT_GT(client->addFault(c.rule), 0);
    std::vector<int> statuses;
    stampRequests(*client, token, 4, statuses);
    EXPECT_EQ(statuses, c.expected) << QJsonDocument(c.rule).toJson().toStdString();
  }
  client->control("DELETE", "/control/faults");
  // The table's body rule shows just that the status stays 200 when a rule gives none; here the
  // replaced body itself is compared.
  client->addFault({{"path", "Meta"}, {"body", "{\"truncated"}});
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).body, "{\"truncated");

  client->control("DELETE", "/control/faults");
  client->addFault({{"path", "^/v2/note$"}, {"status", 409}});
  EXPECT_EQ(client->post("/v2/note", {{"globalId", noteId(0)}}, token).status, 409);
  // The pattern ends in $, so it matches the post to /v2/note but not this path, and the service
  // itself answers with what it holds.
  EXPECT_EQ(client->get("/v2/notes/" + noteId(0).toStdString(), token).array().size(), 0)
      << "an answer in place of the service changes nothing";

  // The path is a regular expression, and a lone parenthesis does not compile; 42 is no HTTP
  // status. Both rules are refused when they are set, not when a request meets them.
  EXPECT_EQ(client->control("POST", "/control/faults", {{"path", "("}}).status, 400);
  EXPECT_EQ(client->control("POST", "/control/faults", {{"path", "x"}, {"status", 42}}).status,
            400);
}

TEST_F(NoteServiceTest, LostReplyCommitsTheChangeAndCutBodyEndsEarly) {
  client->addFault({{"path", "^/v2/note$"}, {"lostReply", true}});
  // A status of -1 stands for a request that got no HTTP answer.
  EXPECT_EQ(client->post("/v2/note", {{"globalId", noteId(0)}, {"title", "kept"}}, token).status,
            -1);
  const QJsonArray notes = client->get("/v2/notes/" + noteId(0).toStdString(), token).array();
  ASSERT_EQ(notes.size(), 1) << "the change was committed before the connection closed";
  EXPECT_EQ(notes[0].toObject().value(u"title").toString(), u"kept");

  client->control("DELETE", "/control/faults");
  client->addFault({{"path", "^/v2/notes/|^/v1.2/metadata"}, {"cutAfter", 20}});
  httplib::Client raw(service.baseUrl().toStdString());
  raw.set_ca_cert_path(service.caFile().toStdString());
  raw.enable_server_certificate_verification(true);
  // A note answer, and the metadata answer, which is otherwise sent in chunks.
  for (const std::string &path : {"/v2/notes/" + noteId(0).toStdString(),
                                  std::string("/v1.2/metadata-and-note-categories")}) {
    std::string received;
    // The receiver collects bytes as they arrive, so they can be counted even though the request
    // as a whole fails.
    const httplib::Result r =
        raw.Get(path, {{"Authorization", token}}, [&](const char *data, size_t n) {
          received.append(data, n);
          return true;
        });
    EXPECT_FALSE(r) << path << ": the client sees the body end before its announced length";
    EXPECT_EQ(received.size(), 20u) << path;
  }
}

// A metadata answer several times the size of the pieces it is sent in (a
// long category name), from a state file, whose rows are read while the
// answer is sent.
TEST(NoteServiceStreamTest, ALargeMetadataAnswerArrivesWholeAndACutEndsItAtItsByte) {
  qvtest::NoteServiceProcess service;
  ASSERT_TRUE(service.start(QStringLiteral(NOTESERVICE_PATH))) << service.errorText().toStdString();
  ServiceClient client(service);
  const std::string token = client.signUp("ann@example.org");
  // 600 * 1024 is 614400 letters of one byte each, so this name alone takes the answer well past
  // the cut at 300000.
  ASSERT_EQ(client.post("/v2/note-category", {{"name", QString(600 * 1024, u'n')}}, token).status,
            200);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(client.post("/v2/note", {{"title", "t"}}, token).status, 200);

  const Reply whole = client.get("/v1.2/metadata-and-note-categories", token);
  ASSERT_EQ(whole.status, 200);
  const QJsonObject answer = whole.object();
  // One category was made above; the other two are not this test's doing.
  EXPECT_EQ(answer.value(u"categories").toArray().size(), 3);
  EXPECT_EQ(answer.value(u"metadata").toArray().size(), 2);
  // QJsonObject keeps its keys sorted, so writing the parsed answer out again gives the same bytes
  // only if the service sent compact JSON with sorted keys and no piece was lost, doubled or
  // altered.
  EXPECT_EQ(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), whole.body)
      << "the answer's bytes and nothing else, whatever its pieces";

  constexpr size_t kCut = 300000; // in the second piece
  // QJsonValue has no constructor for size_t, hence the cast.
  client.addFault({{"path", "^/v1.2/metadata"}, {"cutAfter", qint64(kCut)}});
  httplib::Client raw(service.baseUrl().toStdString());
  raw.set_ca_cert_path(service.caFile().toStdString());
  raw.enable_server_certificate_verification(true);
  std::string received;
  const httplib::Result r = raw.Get("/v1.2/metadata-and-note-categories",
                                    {{"Authorization", token}}, [&](const char *data, size_t n) {
                                      received.append(data, n);
                                      return true;
                                    });
  EXPECT_FALSE(r) << "the client sees the body end before its announced length";
  // Nothing is changed between the two requests, so the cut answer must be a prefix of the whole
  // one, byte for byte.
  EXPECT_EQ(received, whole.body.substr(0, kCut));
}

TEST_F(NoteServiceTest, HangHoldsARequestUntilReleasedAndDelayWaits) {
  const int rule = client->addFault({{"path", "Meta"}, {"hang", true}});
  // The held request blocks its caller, so it runs on a thread and client of its own, which leaves
  // this thread free to release it. With a deferred launch it would not start before
  // pending.get().
  auto pending = std::async(std::launch::async, [&] {
    ServiceClient other(service);
    return other.get("/v2/Meta/GetLastUpdateTime", token).status;
  });
  // Until the service reports the request as held, the check below could pass merely because the
  // request had not arrived yet.
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return client->control("GET", "/control/hung").object().value(u"count") == 1; }));
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The rule's pattern has a capital M and this path says metadata, so the rule does not match it.
  EXPECT_EQ(client->get("/v1/account/metadata?1", token).status, 200)
      << "other requests go on while one hangs";
  // The id that addFault returned names the rule to release; the held request then gets its
  // ordinary answer, not an error.
  client->control("POST", "/control/release?id=" + std::to_string(rule));
  EXPECT_EQ(pending.get(), 200);

  client->control("DELETE", "/control/faults");
  client->addFault({{"path", "Meta"}, {"delayMs", 300}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
  // Just a lower bound: a loaded machine may take longer, but never less than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(NoteServiceTest, TokensExpireAfterTheGivenNumberOfRequests) {
  ASSERT_EQ(client->control("POST", "/control/token-expiry", {{"afterRequests", 2}}).status, 200);
  std::vector<int> statuses;
  stampRequests(*client, token, 4, statuses);
  // The allowance of 2 covers the first two requests; the third and fourth find the token expired.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 401, 401}));
  const Reply again = client->post(
      "/service/authenticate?type=email&username=ann%40example.org&password=secret%20pw", {});
  const std::string fresh = again.object().value(u"token").toString().toStdString();
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", fresh).status, 200)
      << "a new sign-in after the expiry works";
  // Signing in again does not revive the old token.
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 401);
}

TEST_F(NoteServiceTest, OfflineRefusesConnectionsAndOnlineServesTheSamePortAndState) {
  createNote(0);
  ASSERT_EQ(client->control("POST", "/control/offline").status, 200);
  // A new client makes a new connection, which is what going offline refuses. The control
  // interface has its own port and must keep answering, or the service could not be brought back
  // online.
  EXPECT_EQ(ServiceClient(service).get("/v2/notes/" + noteId(0).toStdString(), token).status, -1);
  ASSERT_EQ(client->control("POST", "/control/online").status, 200);
  // The token from before is accepted too, so the sign-in outlasts the offline spell along with
  // the note.
  EXPECT_EQ(
      ServiceClient(service).get("/v2/notes/" + noteId(0).toStdString(), token).array().size(), 1);
}

TEST_F(NoteServiceTest, LogRecordsPerDeviceWithoutSecrets) {
  // Drops what was logged before this point, such as requests made while setting up.
  client->control("DELETE", "/control/log");
  client->get("/v2/Meta/GetLastUpdateTime?r=9", token, {{"deviceid", "dev-a"}});
  client->post("/v1.2/note/none?If-Match=%22version:1%22",
               {{"title", "t"}, {"password", "cGFzcw=="}}, token,
               {{"deviceid", "dev-b"}, {"If-Match", "\"version:1\""}});
  client->post("/service/authenticate?type=email&username=ann%40example.org&password=secret%20pw",
               {}, "", {{"deviceid", "dev-b"}});

  const QJsonArray a = client->control("GET", "/control/log?device=dev-a").array();
  ASSERT_EQ(a.size(), 1);
  EXPECT_EQ(a[0].toObject().value(u"path").toString(), u"/v2/Meta/GetLastUpdateTime");
  EXPECT_EQ(a[0].toObject().value(u"query").toObject().value(u"r").toString(), u"9");
  // The log tells that a token was sent, as a boolean, and not which one.
  EXPECT_EQ(a[0].toObject().value(u"authorization").toBool(), true);
  // The requests run one at a time, so 1 means that the count includes the logged request itself.
  EXPECT_EQ(a[0].toObject().value(u"inFlight").toInt(), 1);

  const QJsonArray b = client->control("GET", "/control/log?device=dev-b").array();
  ASSERT_EQ(b.size(), 2);
  // Entries stand in order of arrival: the update of a note that does not exist comes first, the
  // sign-in second.
  const QJsonObject update = b[0].toObject();
  EXPECT_EQ(update.value(u"status").toInt(), 404);
  EXPECT_EQ(update.value(u"headers").toObject().value(u"If-Match").toString(), u"\"version:1\"");
  EXPECT_EQ(update.value(u"body").toObject().value(u"title").toString(), u"t");
  // The log of all devices is searched as text, so a secret is found whichever entry or field
  // holds it.
  const QByteArray all = QJsonDocument(client->control("GET", "/control/log").array()).toJson();
  for (const QByteArray &secret :
       {QByteArray("cGFzcw=="), QByteArray("secret pw"), QByteArray::fromStdString(token)})
    EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

TEST_F(NoteServiceTest, ControlNeedsItsToken) {
  httplib::Client raw("127.0.0.1", service.controlPort());
  // No token, a wrong one, and a signed-in user's token, which is good for the service but gives
  // no right to control it.
  for (const httplib::Headers &h : {httplib::Headers{}, httplib::Headers{{"X-Control-Token", "0"}},
                                    httplib::Headers{{"X-Control-Token", token}}}) {
    const httplib::Result r = raw.Get("/control/state", h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
  }
  EXPECT_EQ(raw.Post("/control/offline", httplib::Headers{}, "", "application/json")->status, 401);
  // The refused request must also have had no effect: had it taken the service offline, this would
  // give -1.
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).status, 200);
}
