// The HTTP session of the note service (thttpsession.h).
#include "sync/thttpsession.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "sync/httptext.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

const QString kAcceptEncoding = QStringLiteral("deflate, gzip, identity");
const QString kJsonType = QStringLiteral("application/json");
const QString kAuthorization = QStringLiteral("authorization:");

bool is2xx(int32_t AStatus) {
  return AStatus >= 200 && AStatus <= 299;
}

// The charset the Content-Type names; empty when it names none.
QByteArray charsetOf(const QByteArray &AContentType) {
  for (const QByteArray &param : AContentType.split(';')) {
    const QByteArray p = param.trimmed();
    if (p.toLower().startsWith("charset="))
      return p.mid(8).trimmed().replace('"', "");
  }
  return {};
}

// The body as text in the charset its Content-Type names; UTF-8 when it
// names none or one this platform does not know.
QString decodeBody(const QByteArray &ABody, const QByteArray &AContentType) {
  const QByteArray charset = charsetOf(AContentType);
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
      return decoder.decode(ABody);
  }
  return QString::fromUtf8(ABody);
}

// A UTF-8 reply is parsed as it came: a metadata list of an account with
// many notes is large, and the trip through UTF-16 costs more than the
// parse.  A reply that fails that way (another charset, a broken UTF-8
// sequence) takes the decoding path, which reads it as before.
bool namesUtf8(const QByteArray &AContentType) {
  const QByteArray charset = charsetOf(AContentType).toLower();
  return charset.isEmpty() || charset == "utf-8" || charset == "utf8";
}

QJsonValue parseJsonBody(const QByteArray &ABody, const QByteArray &AContentType) {
  if (namesUtf8(AContentType))
    return ParseUtf8JsonReply(ABody);
  return ParseJsonReply(decodeBody(ABody, AContentType).toUtf8());
}

// Restores the session's request content type when it goes out of scope.
class ContentTypeScope {
public:
  ContentTypeScope(THttpSession &ASession, const QString &AType)
      : fSession(ASession), fSaved(ASession.RequestContentType()) {
    fSession.SetRequestContentType(AType);
  }
  ~ContentTypeScope() { fSession.SetRequestContentType(fSaved); }
  ContentTypeScope(const ContentTypeScope &) = delete;
  ContentTypeScope &operator=(const ContentTypeScope &) = delete;

private:
  THttpSession &fSession;
  QString fSaved;
};

} // namespace

ETokenInvalid::ETokenInvalid()
    : std::runtime_error(QStringLiteral("登陆信息过期,请注销后重新登陆").toStdString()) {}

EQVHttpError::EQVHttpError(int32_t AResponseCode, const QString &AMessage)
    : std::runtime_error(AMessage.toStdString()), fResponseCode(AResponseCode) {}

std::unique_ptr<TQVHTTP> THttpClientPool::Take() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fIdle.empty())
    return nullptr;
  std::unique_ptr<TQVHTTP> client = std::move(fIdle.back());
  fIdle.pop_back();
  return client;
}

void THttpClientPool::Give(std::unique_ptr<TQVHTTP> AClient) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fIdle.size() < MaxIdle)
    fIdle.push_back(std::move(AClient));
}

namespace {

// A kept client, or a new one; either with the application's proxy and
// authorities as they are now (idea 6).
std::unique_ptr<TQVHTTP> TakeClient(TQVBaseApp *App, THttpClientPool *APool) {
  std::unique_ptr<TQVHTTP> client = APool ? APool->Take() : nullptr;
  if (!client)
    return CreateHttpClient(App, true);
  if (App) {
    ApplyProxySettings(*client, App->SystemSettings().Proxy);
    client->SetCAFile(App->Net() ? App->Net()->Endpoints().CAFile : QString());
  }
  return client;
}

} // namespace

THttpSession::THttpSession(TQVBaseApp *App, std::shared_ptr<THttpClientPool> APool)
    : fApp(App), fPool(std::move(APool)), fHttp(TakeClient(App, fPool.get())) {
  fHttp->SetHandleRedirects(true);
  fHttp->SetAccept(QStringLiteral("*/*"));
  fHttp->SetAcceptEncoding(kAcceptEncoding);
  fHttp->SetContentType(kJsonType);
  ClearHeader();
}

THttpSession::~THttpSession() {
  if (!fPool || fClientChanged || !fClientClean)
    return;
  fHttp->SetStopFlag(nullptr);
  fPool->Give(std::move(fHttp));
}

void THttpSession::AddHeader(const QString &AHeader) {
  fCustomHeader.append(AHeader);
}

void THttpSession::ClearHeader() {
  fCustomHeader.clear();
  const QString machineId = fApp ? fApp->GetLocalMachineID() : QString();
  if (!machineId.isEmpty())
    fCustomHeader.append(QStringLiteral("deviceid:") + machineId);
}

QStringList THttpSession::HeadersFor(const QString &AUrl) const {
  const bool serviceHost = fApp && fApp->Net() && fApp->Net()->IsServiceHost(AUrl);
  if (serviceHost)
    return fCustomHeader;
  QStringList lines;
  for (const QString &line : fCustomHeader) {
    if (!line.trimmed().startsWith(kAuthorization, Qt::CaseInsensitive))
      lines.append(line);
  }
  return lines;
}

void THttpSession::Keep(const TQVHttpResult &AResult) {
  fClientClean = AResult.Completed && !AResult.Aborted;
  fResponseCode = AResult.Status;
  fResponseText = AResult.StatusLine;
}

TQVHTTP::TBodySink THttpSession::MemorySink(QByteArray &ABody) const {
  const qint64 limit = fMaxReplySize;
  return [&ABody, limit](int32_t, const char *AData, size_t ALength) {
    if (ABody.size() + qint64(ALength) > limit)
      return false;
    ABody.append(AData, qsizetype(ALength));
    return true;
  };
}

bool THttpSession::GetBytes(const QString &AUrl, QByteArray &ABody, QByteArray &AContentType) {
  const TQVHttpResult result = fHttp->Get(AUrl, HeadersFor(AUrl), MemorySink(ABody));
  Keep(result);
  if (fResponseCode == 401)
    throw ETokenInvalid();
  AContentType = result.ContentType;
  return result.Completed && is2xx(result.Status);
}

QString THttpSession::Get(const QString &AUrl) {
  QByteArray body;
  QByteArray contentType;
  const bool ok = GetBytes(AUrl, body, contentType);
  return ok ? decodeBody(body, contentType) : QString();
}

bool THttpSession::Get(const QString &AUrl, QIODevice &AResponseContent) {
  // Only a 2xx body reaches the stream: an error page is not the file.  A
  // block without a status cannot be told from the file, so it ends the
  // transfer rather than leave the stream short of it.
  const auto sink = [&AResponseContent](int32_t AStatus, const char *AData, size_t ALength) {
    if (AStatus == 0)
      return false;
    return !is2xx(AStatus) || AResponseContent.write(AData, qint64(ALength)) == qint64(ALength);
  };
  const TQVHttpResult result = fHttp->Get(AUrl, HeadersFor(AUrl), sink);
  Keep(result);
  if (fResponseCode == 401)
    throw ETokenInvalid();
  return result.Completed && is2xx(result.Status);
}

bool THttpSession::Get(const QString &AUrl, QJsonValue &AResponse) {
  AResponse = QJsonValue(QJsonValue::Undefined);
  fJsonReply.resize(0); // resize, unlike clear, keeps the block
  QByteArray contentType;
  const bool ok = GetBytes(AUrl, fJsonReply, contentType);
  if (ok && !fJsonReply.isEmpty())
    AResponse = parseJsonBody(fJsonReply, contentType);
  if (fJsonReply.capacity() > KeptReplyBytes)
    fJsonReply = QByteArray();
  return fResponseCode != 403;
}

void THttpSession::GetUtf8(const QString &AUrl, QByteArray &ABody) {
  ABody.resize(0); // resize, unlike clear, keeps the block
  QByteArray contentType;
  if (!GetBytes(AUrl, ABody, contentType))
    ABody.resize(0);
  else if (!namesUtf8(contentType))
    ABody = decodeBody(ABody, contentType).toUtf8();
}

QByteArray THttpSession::PostBytes(const QString &AUrl, QIODevice &ARequestContent) {
  QByteArray body;
  const TQVHttpResult result =
      fHttp->Post(AUrl, HeadersFor(AUrl), ARequestContent, MemorySink(body));
  Keep(result);
  if (!result.Completed)
    throw EQVHttpError(0, result.Error);
  if (!is2xx(result.Status)) {
    // A refusal may come before the server read the request's body, and a
    // server that keeps the connection then reads that body as the next
    // request.
    fClientClean = false;
    throw EQVHttpError(result.Status, result.StatusLine);
  }
  return body;
}

QString THttpSession::Post(const QString &AUrl, QIODevice &ARequestContent,
                           QIODevice &AResponseContent) {
  const QByteArray body = PostBytes(AUrl, ARequestContent);
  if (AResponseContent.write(body) != body.size())
    throw EQVHttpError(fResponseCode, QStringLiteral("the reply could not be stored"));
  return fResponseText;
}

QString THttpSession::PostJson(const QString &AUrl, const QString &ARequest) {
  const ContentTypeScope scope(*this, kJsonType);
  QByteArray bytes = ARequest.toUtf8();
  QBuffer request(&bytes);
  request.open(QIODevice::ReadOnly);
  return QString::fromUtf8(PostBytes(AUrl, request));
}

void THttpSession::PostJson(const QString &AUrl, const QJsonValue &ARequest,
                            QJsonValue &AResponse) {
  AResponse = QJsonValue(QJsonValue::Undefined);
  const QJsonDocument doc =
      ARequest.isArray() ? QJsonDocument(ARequest.toArray()) : QJsonDocument(ARequest.toObject());
  const QString reply = PostJson(AUrl, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
  AResponse = ParseJsonReply(reply.toUtf8());
}

QString THttpSession::Delete(const QString &AUrl) {
  QByteArray body;
  const TQVHttpResult result = fHttp->Delete(AUrl, HeadersFor(AUrl), MemorySink(body));
  Keep(result);
  if (result.Completed && result.Status == 200)
    return QString::fromUtf8(body);
  return fResponseText;
}
