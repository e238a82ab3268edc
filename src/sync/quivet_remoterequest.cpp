// Shared pieces of the remote operations (see quivet_remoterequest.h).
#include "sync/quivet_remoterequest.h"

#include "sync/thttpsession.h"

#include <QJsonValue>
#include <QUrl>

#include <exception>

QString VersionTag(const QString &AVersion) {
  return QStringLiteral("\"version:%1\"").arg(AVersion);
}

QString VersionQuery(const QString &AVersion) {
  // Version 7 becomes ?If-Match=%22version%3A7%22: the colon is encoded along with the quotes.
  return QStringLiteral("?If-Match=") +
         QString::fromLatin1(QUrl::toPercentEncoding(VersionTag(AVersion)));
}

bool IsSuccessStatus(int32_t ACode) {
  return ACode >= 200 && ACode <= 299;
}

bool IsDeleteDone(int32_t ACode) {
  // Counting 404 lets a delete repeated after a lost reply still end as done.
  return (ACode >= 200 && ACode <= 298) || ACode == 404;
}

void CopyResponse(const THttpSession &ASession, PHttpResponse AHttpResponse) {
  // Null is allowed: the conflict download passes it, wanting only the notes.
  if (!AHttpResponse)
    return;
  AHttpResponse->ResponseCode = ASession.ResponseCode();
  AHttpResponse->ResponseText = ASession.ResponseText();
}

QJsonObject PostObject(THttpSession &ASession, const QString &AUrl, const QJsonObject &ABody) {
  QJsonValue reply;
  try {
    ASession.PostJson(AUrl, ABody, reply);
  } catch (const std::exception &) {
    return {};
  }
  // A reply that is no JSON object also comes out empty, even with a 2xx status, so creates and
  // updates check for the id or version too.
  return reply.toObject();
}
