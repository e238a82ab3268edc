// The system proxy cache (tieproxy.h).
#include "sync/tieproxy.h"

#include <QUrl>

#include <cstdlib>
#include <mutex>

namespace {

constexpr uint32_t kRefreshMs = 60000;

// The entry of a per-protocol list that starts with APrefix, without the
// prefix and without what follows its ";".
QString listEntry(const QString &AList, const QString &APrefix) {
  for (const QString &entry : AList.split(u';')) {
    // The "=" in the prefix matters: "https=h:p" does not start with "http=", so it is not taken
    // for the HTTP entry.
    if (entry.startsWith(APrefix))
      return entry.mid(APrefix.size());
  }
  return {};
}

uint16_t portOr80(const QString &AText) {
  bool ok = false;
  const uint port = AText.toUInt(&ok);
  // 70000 is a number but no port, so it becomes 80 too; toUInt clears ok for empty or non-numeric
  // text.
  return ok && port <= 0xFFFF ? static_cast<uint16_t>(port) : 80;
}

} // namespace

std::optional<QString> ReadEnvironmentProxy() {
  QByteArray value = qgetenv("http_proxy");
  if (value.isEmpty())
    value = qgetenv("HTTP_PROXY");
  const QString text = QString::fromLocal8Bit(value).trimmed();
  if (!text.contains(QStringLiteral("://")))
    return text;
  // Scheme, user info and path are dropped here because ParseIEProxyText splits at the first ":"
  // and would otherwise take the scheme for the server.
  const QUrl url(text);
  if (!url.isValid() || url.host().isEmpty())
    return QString();
  return url.port(-1) < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
}

bool ParseIEProxyText(const QString &AText, TIEProxy &ACache) {
  QString hostPort = AText;
  TProxyType type = proxyHttp;
  if (AText.contains(u';')) {
    const QString http = listEntry(AText, QStringLiteral("http="));
    const QString socks = listEntry(AText, QStringLiteral("socks="));
    if (!http.isEmpty()) {
      hostPort = http;
    } else if (!socks.isEmpty()) {
      hostPort = socks;
      type = proxySocks4;
    } else {
      return false;
    }
  }
  const qsizetype colon = hostPort.indexOf(u':');
  ACache.ProxyType = type;
  ACache.ProxyServer = colon < 0 ? hostPort : hostPort.left(colon);
  ACache.ProxyPort = colon < 0 ? 80 : portOr80(hostPort.mid(colon + 1));
  return true;
}

void ReadIEProxy(TIEProxy &ACache, const TSystemProxyReader &AReader,
                 const qvplatform::TickClock &AClock) {
  const uint32_t now = AClock.now();
  // Unsigned subtraction stays right when the tick count wraps: 5000 - 4294967040 gives 5256 ms.
  if (ACache.Status == 1 && now - ACache.RefreshTick < kRefreshMs)
    return;
  ACache.ProxyType = proxyNone;
  ACache.ProxyServer.clear();
  ACache.ProxyPort = 0;
  ACache.Status = 1;
  ACache.RefreshTick = now;
  const std::optional<QString> text = AReader();
  if (!text || text->isEmpty())
    return;
  // Lower-casing comes first because listEntry compares case-sensitively. The result can be
  // ignored: on false the cache keeps the "no proxy" values set above.
  ParseIEProxyText(text->toLower(), ACache);
}

TIEProxy ReadTheIEProxy() {
  static std::mutex lock;
  static TIEProxy cache;
  static const qvplatform::TickClock clock;
  // ReadIEProxy does no locking itself; the guard lasts until the returned copy is made, so no
  // caller gets a half-refreshed cache.
  std::lock_guard<std::mutex> guard(lock);
  ReadIEProxy(cache, ReadEnvironmentProxy, clock);
  return cache;
}
