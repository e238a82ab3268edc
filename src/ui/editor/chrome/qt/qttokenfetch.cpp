// The module's own loads of token-bearing requests; see qttokenfetch.h.
#include "ui/editor/chrome/qt/qttokenfetch.h"

#include "base/settings/tqvbasenet.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineUrlRequestJob>

namespace qvqt {

namespace {

const QString kScheme = QStringLiteral("qvres");
const QString kHost = QStringLiteral("f");

int PortOf(const QUrl &AUrl) {
  const QString scheme = AUrl.scheme().toLower();
  return AUrl.port(scheme == QLatin1String("https")  ? 443
                   : scheme == QLatin1String("http") ? 80
                                                     : -1);
}

} // namespace

bool SameOriginRedirect(const QUrl &AFrom, const QUrl &ATo) {
  return ATo.isValid() && !ATo.host().isEmpty() &&
         AFrom.scheme().compare(ATo.scheme(), Qt::CaseInsensitive) == 0 &&
         AFrom.host().compare(ATo.host(), Qt::CaseInsensitive) == 0 && PortOf(AFrom) == PortOf(ATo);
}

QUrl TQtTokenFetch::Keep(const QUrl &AUrl, const THeaders &AHeaders) {
  const quint64 n = fNext++;
  fKept.insert(n, {AUrl, AHeaders});
  return QUrl(QStringLiteral("%1://%2/%3").arg(kScheme, kHost).arg(n));
}

// Looks at scheme and host only; whether the number is still kept is for Serve to decide.
bool TQtTokenFetch::IsKept(const QUrl &AUrl) {
  return AUrl.scheme().compare(kScheme, Qt::CaseInsensitive) == 0 && AUrl.host() == kHost;
}

QNetworkAccessManager *TQtTokenFetch::Network() {
  if (!fNetwork) {
    fNetwork = new QNetworkAccessManager(this);
    // Under this policy a redirect waits until redirectAllowed is emitted, which lets Serve judge
    // each target first.
    fNetwork->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  }
  return fNetwork;
}

void TQtTokenFetch::Serve(QWebEngineUrlRequestJob *AJob) {
  // A path that is no number converts to 0, which Keep does not hand out, so it fails below as not
  // found.
  const quint64 n = AJob->requestUrl().path().mid(1).toULongLong();
  if (!fKept.contains(n)) {
    AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Taking the entry out means a second request for the same address ends in UrlNotFound.
  const TKept kept = fKept.take(n); // served once
  QNetworkRequest request(kept.Url);
  for (const auto &header : kept.Headers)
    request.setRawHeader(header.first.toUtf8(), header.second.toUtf8());
  const QString caFile = TServiceEndpoints::FromRegistry().CAFile;
  if (!caFile.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(tls);
  }
  QNetworkReply *reply = Network()->get(request);
  const QPointer<QWebEngineUrlRequestJob> job(AJob);
  // Each hop is compared with the kept address, not with the hop before it. An abort still raises
  // finished, where the job is failed.
  connect(reply, &QNetworkReply::redirected, reply, [reply, origin = kept.Url](const QUrl &ATo) {
    if (SameOriginRedirect(origin, origin.resolved(ATo)))
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [reply, job] {
    reply->deleteLater();
    // The page may have dropped the job; its destruction aborts the reply, which brings control
    // here with the pointer already null.
    if (!job)
      return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    // The job is the buffer's parent, so the body lives as long as the job that reads it.
    auto *body = new QBuffer(job);
    body->setData(reply->readAll());
    body->open(QIODevice::ReadOnly);
    QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, body);
  });
  // A job the page gives up ends its load.
  connect(AJob, &QObject::destroyed, reply, &QNetworkReply::abort);
}

} // namespace qvqt
