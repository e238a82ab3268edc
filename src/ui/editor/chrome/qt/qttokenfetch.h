// The loads that carry the account's token, made by the module itself
// rather than by the engine.
//
// The engine asks the request interceptor once per request and keeps every
// header it added across redirects, to any host.  A request that carries
// the token (the "Authorization" header the client adds to a note's own
// resource on the files host) is therefore never handed to the engine: the
// interceptor sends the page to a "qvres" address instead (Keep), and the
// scheme handler answers it (Serve) with a load of its own that follows a
// redirect only to the same scheme, host and port.  A redirect anywhere
// else (another host, another port, https to http) fails the load: nothing
// is sent there, token or not.
//
// The load trusts the system's authorities plus the client's CA file, as
// the client's own HTTP session does.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QWebEngineUrlRequestJob;

namespace qvqt {

class TQtTokenFetch : public QObject {
  Q_OBJECT
public:
  using THeaders = QList<QPair<QString, QString>>;

  explicit TQtTokenFetch(QObject *AParent = nullptr) : QObject(AParent) {}

  // Keeps AUrl with its headers for one load; the "qvres" address that
  // makes it.
  QUrl Keep(const QUrl &AUrl, const THeaders &AHeaders);
  // True when AJob's address is one Keep gave.
  static bool IsKept(const QUrl &AUrl);
  // Answers AJob with the kept load; a job Keep did not make fails.
  void Serve(QWebEngineUrlRequestJob *AJob);

private:
  struct TKept {
    QUrl Url;
    THeaders Headers;
  };
  QNetworkAccessManager *Network();

  QMap<quint64, TKept> fKept;
  quint64 fNext = 1;
  QNetworkAccessManager *fNetwork = nullptr;
};

// True when a load of AFrom may follow a redirect to ATo: same scheme, host
// and port.
bool SameOriginRedirect(const QUrl &AFrom, const QUrl &ATo);

} // namespace qvqt
