// The note service process for tests (noteservicefixture.h).
#include "noteservicefixture.h"

#include "sync/httptext.h"
#include "sync/tqvhttp.h"

#include <QBuffer>
#include <QJsonDocument>

#include <cstdio>

// The ports, control token and CA file are known only once the process runs, so the requests below
// need a successful start first. A failed start leaves these fields as they were.
bool LocalNoteService::Start() {
  if (!fProcess.start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--memory")})) {
    std::fprintf(stderr, "noteservice did not start: %s\n",
                 fProcess.errorText().toLocal8Bit().constData());
    return false;
  }
  fPort = fProcess.port();
  fControlPort = fProcess.controlPort();
  fControlToken = fProcess.controlToken();
  fCAFile = fProcess.caFile();
  return true;
}

// GET and DELETE go out without ABody; any other AMethod is sent as a POST with it. The outcome of
// the request itself is not reported, so a refusal answered in JSON comes back just as a success
// does.
QJsonValue LocalNoteService::Control(const QByteArray &AMethod, const QString &APath,
                                     const QJsonObject &ABody) {
  TQVHTTP client;
  client.SetContentType(QStringLiteral("application/json"));
  const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(fControlPort).arg(APath);
  const QStringList headers{QStringLiteral("X-Control-Token: ") + fControlToken};
  QByteArray reply;
  const auto sink = [&reply](int32_t, const char *AData, size_t ALength) {
    reply.append(AData, qsizetype(ALength));
    return true;
  };
  if (AMethod == "GET") {
    client.Get(url, headers, sink);
  } else if (AMethod == "DELETE") {
    client.Delete(url, headers, sink);
  } else {
    // QBuffer reads from body without copying it, so body has to outlive the request.
    QByteArray body = QJsonDocument(ABody).toJson(QJsonDocument::Compact);
    QBuffer request(&body);
    request.open(QIODevice::ReadOnly);
    client.Post(url, headers, request, sink);
  }
  const QJsonDocument doc = QJsonDocument::fromJson(reply);
  if (doc.isObject())
    return doc.object();
  if (doc.isArray())
    return doc.array();
  return QJsonValue(QJsonValue::Undefined);
}

int LocalNoteService::AddFault(const QJsonObject &ARule) {
  return Control("POST", QStringLiteral("/control/faults"), ARule).toObject().value(u"id").toInt();
}

// AQuery is appended as it stands, so it brings its own question mark. The log is taken as a bare
// array or from under "entries"; any other reply gives an empty array.
QJsonArray LocalNoteService::LogOf(const QString &AQuery) {
  const QJsonValue log = Control("GET", QStringLiteral("/control/log") + AQuery);
  return log.isArray() ? log.toArray() : log.toObject().value(u"entries").toArray();
}

// The reply to the account request is dropped, so only the token tells whether the sign-in worked.
QString LocalNoteService::SignIn(const QString &ALogin, const QString &APassword) {
  Control("POST", QStringLiteral("/control/accounts"),
          {{"login", ALogin}, {"password", APassword}});
  return SignInAnswer(ALogin, APassword).value(u"token").toString();
}

// Both values travel in the query and are encoded first: the password a&b goes as a%26b and cannot
// start another parameter.
QJsonObject LocalNoteService::SignInAnswer(const QString &ALogin, const QString &APassword) {
  TQVHTTP client;
  QByteArray reply;
  QByteArray empty;
  QBuffer request(&empty);
  request.open(QIODevice::ReadOnly);
  client.SetCAFile(fCAFile);
  client.Post(BaseUrl() + QStringLiteral("/service/authenticate?type=email&username=%1&password=%2")
                              .arg(UrlEncodeAnsi(ALogin), UrlEncodeAnsi(APassword)),
              {}, request, [&reply](int32_t, const char *AData, size_t ALength) {
                reply.append(AData, qsizetype(ALength));
                return true;
              });
  return QJsonDocument::fromJson(reply).object();
}

// The line break before each delimiter belongs to the delimiter, so AFile arrives byte for byte.
// ABoundary must not occur inside either part.
QByteArray AttachmentUploadBody(const QByteArray &ABoundary, const QJsonObject &AAttachment,
                                const QByteArray &AFile) {
  return "--" + ABoundary +
         "\r\nContent-Disposition: form-data; name=\"attachment\"\r\n"
         "Content-Type: text/plain; charset=utf8\r\n\r\n" +
         QJsonDocument(AAttachment).toJson(QJsonDocument::Compact) + "\r\n--" + ABoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"attachment\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
         AFile + "\r\n--" + ABoundary + "--\r\n";
}

TestNetApp::TestNetApp(const LocalNoteService &AService) : fNet(new TQVBaseNet(this)) {
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.ApiProto = QStringLiteral("https://");
  endpoints.SyncSite = AService.Host();
  endpoints.PassportSite = AService.Host();
  endpoints.MainSite = AService.Host();
  endpoints.FilesSite = AService.Host();
  endpoints.CAFile = AService.CAFile();
  fNet->SetEndpoints(endpoints);
  // The base data only borrows the pointer; fNet keeps the ownership.
  BaseAppData().Network = fNet.get();
}

TestNetApp::~TestNetApp() {
  // The body runs before fNet is destroyed, so the base data is not left pointing at a deleted
  // object.
  BaseAppData().Network = nullptr;
}

void TestNetApp::ForgetCAFile() {
  // The whole set is read, changed and set again, so the sites stay pointed at the service.
  TServiceEndpoints endpoints = fNet->Endpoints();
  endpoints.CAFile.clear();
  fNet->SetEndpoints(endpoints);
}
