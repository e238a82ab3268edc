// The control interface for tests: plain HTTP on loopback, every request
// carrying "X-Control-Token: <the token printed at start>".  Bodies and
// answers are JSON; the README lists the endpoints.
#include "noteservice.h"

#include "bodygate.h"

#include <QJsonDocument>

#include <httplib.h>
#include <openssl/crypto.h>

namespace noteservice {

namespace {

// Only an array or an object can be the top of the answer: toObject() turns every other value into
// an empty object, so a bare number would go out as {}.
void reply(httplib::Response &res, int status, const QJsonValue &v) {
  res.status = status;
  const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
  res.set_content(doc.toJson(QJsonDocument::Compact).toStdString(),
                  "application/json; charset=utf-8");
}

void fail(httplib::Response &res, int status, const QString &message) {
  reply(res, status, QJsonObject{{"error", message}});
}

// An empty expected token matches nothing; otherwise a request without the header, whose value
// reads as an empty string, would pass. The sizes are compared first because CRYPTO_memcmp reads
// the same count from both sides; its time does not tell how many leading bytes were right.
bool tokenMatches(const std::string &given, const QString &token) {
  const QByteArray expected = token.toLatin1();
  return !expected.isEmpty() && given.size() == size_t(expected.size()) &&
         CRYPTO_memcmp(given.data(), expected.constData(), given.size()) == 0;
}

// An empty body counts as {}, so each route applies its own defaults. When this gives nothing, the
// 400 is already in the answer and the caller must only return. Text that does not parse ends
// there too, as a null document is no object.
std::optional<QJsonObject> body(const httplib::Request &req, httplib::Response &res) {
  if (req.body.empty())
    return QJsonObject();
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
  if (!doc.isObject()) {
    fail(res, 400, QStringLiteral("the body is not a JSON object"));
    return std::nullopt;
  }
  return doc.object();
}

// Tells a field left out, or one that is not a number, from a real 0. A number with a fraction is
// still a number, but toInteger() gives 0 for it: 2.5 becomes 0, not 2.
std::optional<int64_t> optionalInt(const QJsonObject &o, const char *key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? std::optional<int64_t>(v.toInteger()) : std::nullopt;
}

// The handlers keep a reference to the service and run for as long as the server takes requests,
// so the service must outlive the server.
void installState(httplib::Server &s, NoteService &svc) {
  s.Get("/control/state", [&svc](const httplib::Request &, httplib::Response &res) {
    reply(res, 200, svc.store().snapshot());
  });
  s.Get("/control/log", [&svc](const httplib::Request &req, httplib::Response &res) {
    // Without the parameter the log comes whole. An empty "device=" is still a filter: it picks
    // the entries whose device is empty or not set.
    std::optional<QString> device;
    if (req.has_param("device"))
      device = QString::fromStdString(req.get_param_value("device"));
    reply(res, 200, svc.log().entries(device));
  });
  s.Delete("/control/log", [&svc](const httplib::Request &, httplib::Response &res) {
    svc.log().clear();
    reply(res, 200, QJsonObject());
  });
  s.Post("/control/accounts", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QJsonObject> in = body(req, res);
    if (!in)
      return;
    const std::optional<Account> a = svc.store().createAccount(in->value(u"login").toString(),
                                                               in->value(u"password").toString());
    if (!a)
      return fail(res, 409, QStringLiteral("the login exists or a field is empty"));
    reply(res, 200, QJsonObject{{"userId", a->id}, {"login", a->login}});
  });
  s.Post("/control/quota", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QJsonObject> in = body(req, res);
    if (!in)
      return;
    // A quota field that is left out is handed on as "no value", not as 0. A missing userId does
    // read as 0.
    if (!svc.store().setQuota(in->value(u"userId").toInteger(), optionalInt(*in, "usedQuota"),
                              optionalInt(*in, "totalQuota"),
                              optionalInt(*in, "maxAttachmentSize")))
      return fail(res, 404, QStringLiteral("no such account"));
    reply(res, 200, QJsonObject());
  });
  s.Post("/control/splash", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QJsonObject> in = body(req, res);
    if (!in)
      return;
    // Decoding skips characters outside the base64 alphabet, so a picture text broken into lines
    // works; a missing picture gives no bytes.
    const QByteArray picture = QByteArray::fromBase64(in->value(u"picture").toString().toLatin1());
    if (!svc.store().addSplash(*in, picture))
      return fail(res, 400, QStringLiteral("the name must be a plain file name"));
    reply(res, 200, QJsonObject());
  });
}

void installLevers(httplib::Server &s, NoteService &svc) {
  s.Post("/control/faults", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QJsonObject> in = body(req, res);
    if (!in)
      return;
    QString error;
    const std::optional<int> id = svc.faults().add(*in, error);
    if (!id)
      return fail(res, 400, error);
    reply(res, 200, QJsonObject{{"id", *id}});
  });
  s.Delete("/control/faults", [&svc](const httplib::Request &, httplib::Response &res) {
    // This also lets go the requests that hang on a rule, since each of them finds its rule gone.
    svc.faults().clear();
    reply(res, 200, QJsonObject());
  });
  s.Post("/control/release", [&svc](const httplib::Request &req, httplib::Response &res) {
    // A missing or unreadable id becomes 0, which releases every rule; "?id=3" releases rule 3
    // alone.
    svc.faults().release(QString::fromStdString(req.get_param_value("id")).toInt());
    reply(res, 200, QJsonObject());
  });
  s.Get("/control/hung", [&svc](const httplib::Request &, httplib::Response &res) {
    reply(res, 200, QJsonObject{{"count", svc.faults().hungCount()}});
  });
  s.Post("/control/token-expiry", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QJsonObject> in = body(req, res);
    if (!in)
      return;
    // The default of -1 sends a missing field, a string or a fraction into the same refusal as a
    // negative number, while 0 stays a valid count.
    const int after = in->value(u"afterRequests").toInt(-1);
    if (after < 0)
      return fail(res, 400, QStringLiteral("afterRequests must be 0 or more"));
    svc.expireTokensAfter(after, in->value(u"userId").toInteger(0));
    reply(res, 200, QJsonObject());
  });
  s.Post("/control/offline", [&svc](const httplib::Request &, httplib::Response &res) {
    QString error;
    svc.setOnline(false, error);
    reply(res, 200, QJsonObject());
  });
  s.Post("/control/online", [&svc](const httplib::Request &, httplib::Response &res) {
    QString error;
    if (!svc.setOnline(true, error))
      return fail(res, 500, error);
    reply(res, 200, QJsonObject());
  });
}

} // namespace

void installControlRoutes(httplib::Server &server, NoteService &service) {
  // This runs before a route is looked up, so the token guards every path: an unknown one without
  // the token gets 401, not 404. Unhandled lets the routing go on, Handled ends it with the answer
  // made here.
  server.set_pre_routing_handler([&service](const httplib::Request &req, httplib::Response &res) {
    if (tokenMatches(req.get_header_value("X-Control-Token"), service.controlToken()))
      return httplib::Server::HandlerResponse::Unhandled;
    // Closed after the answer: a body the request still sends is never read.
    answerAndClose(res, 401, R"({"error":"X-Control-Token missing or wrong"})");
    return httplib::Server::HandlerResponse::Handled;
  });
  installState(server, service);
  installLevers(server, service);
}

} // namespace noteservice
