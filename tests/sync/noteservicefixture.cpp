// The note service process for tests (noteservicefixture.h).
#include "noteservicefixture.h"

#include "sync/httptext.h"
#include "sync/tqvhttp.h"
#include "testenv.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

QString readyLine(const QString &AFile) {
  QFile file(AFile);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

NoteServiceProcess::~NoteServiceProcess() {
  Stop();
}

bool NoteServiceProcess::Start() {
  const QString dir = qvtest::makeTempDir(QStringLiteral("noteservice"));
  const QString ready = dir + QStringLiteral("/ready");
  fProcess = std::make_unique<QProcess>();
  fProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  fProcess->setStandardOutputFile(QProcess::nullDevice());
  // A test program that dies leaves no service behind.
  fProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  fProcess->start(QStringLiteral(NOTESERVICE_PATH),
                  {QStringLiteral("--data"), dir + QStringLiteral("/data"),
                   QStringLiteral("--memory"), QStringLiteral("--ready-file"), ready});
  if (!fProcess->waitForStarted(30000)) {
    std::fprintf(stderr, "noteservice did not start\n");
    return false;
  }
  const bool up = qvtest::waitUntil(
      [&] { return !readyLine(ready).isEmpty() || fProcess->state() == QProcess::NotRunning; });
  static const QRegularExpression form(QStringLiteral(
      R"(port=(\d+) control-port=(\d+) control-token=([0-9a-fA-F]+) ca-file=(.*)$)"));
  const QRegularExpressionMatch m = form.match(readyLine(ready));
  if (!up || !m.hasMatch()) {
    std::fprintf(stderr, "noteservice gave no ready line\n");
    return false;
  }
  fPort = m.captured(1).toInt();
  fControlPort = m.captured(2).toInt();
  fControlToken = m.captured(3);
  fCAFile = m.captured(4);
  return true;
}

void NoteServiceProcess::Stop() {
  if (!fProcess || fProcess->state() == QProcess::NotRunning)
    return;
  fProcess->terminate();
  if (!fProcess->waitForFinished(30000)) {
    fProcess->kill();
    fProcess->waitForFinished(30000);
  }
}

QJsonValue NoteServiceProcess::Control(const QByteArray &AMethod, const QString &APath,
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

int NoteServiceProcess::AddFault(const QJsonObject &ARule) {
  return Control("POST", QStringLiteral("/control/faults"), ARule).toObject().value(u"id").toInt();
}

QJsonArray NoteServiceProcess::Log() {
  const QJsonValue log = Control("GET", QStringLiteral("/control/log?device=dev-test"));
  return log.isArray() ? log.toArray() : log.toObject().value(u"entries").toArray();
}

QString NoteServiceProcess::SignIn(const QString &ALogin, const QString &APassword) {
  Control("POST", QStringLiteral("/control/accounts"),
          {{"login", ALogin}, {"password", APassword}});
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
  return QJsonDocument::fromJson(reply).object().value(u"token").toString();
}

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

TestNetApp::TestNetApp(const NoteServiceProcess &AService) : fNet(new TQVBaseNet(this)) {
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.ApiProto = QStringLiteral("https://");
  endpoints.SyncSite = AService.Host();
  endpoints.PassportSite = AService.Host();
  endpoints.MainSite = AService.Host();
  endpoints.FilesSite = AService.Host();
  endpoints.CAFile = AService.CAFile();
  fNet->SetEndpoints(endpoints);
  BaseAppData().Network = fNet.get();
}

TestNetApp::~TestNetApp() {
  BaseAppData().Network = nullptr;
}

void TestNetApp::ForgetCAFile() {
  TServiceEndpoints endpoints = fNet->Endpoints();
  endpoints.CAFile.clear();
  fNet->SetEndpoints(endpoints);
}
