// The system proxy: parsing its text, the minute-long cache, and how the
// proxy settings end up on a client.
#include "sync/tieproxy.h"
#include "sync/tqvhttp.h"

#include <gtest/gtest.h>

namespace {

class ManualProxyClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return fNow; }
  uint32_t fNow = 1000;
};

} // namespace

TEST(IEProxy, ParsesListsAndPlainHosts) {
  const struct {
    QString text;
    bool ok;
    TProxyType type;
    QString server;
    uint16_t port;
  } cases[] = {
      {QStringLiteral("http=10.0.0.1:8080;https=10.0.0.1:8443"), true, proxyHttp,
       QStringLiteral("10.0.0.1"), 8080},
      {QStringLiteral("host"), true, proxyHttp, QStringLiteral("host"), 80},
      {QStringLiteral("host:abc"), true, proxyHttp, QStringLiteral("host"), 80},
      {QStringLiteral("ftp=a:1;socks=s:1080"), true, proxySocks4, QStringLiteral("s"), 1080},
      {QStringLiteral("ftp=a:1;gopher=b:2"), false, proxyNone, QString(), 0},
  };
  for (const auto &c : cases) {
    TIEProxy cache;
    EXPECT_EQ(ParseIEProxyText(c.text, cache), c.ok) << c.text.toStdString();
    EXPECT_EQ(cache.ProxyType, c.type) << c.text.toStdString();
    EXPECT_EQ(cache.ProxyServer, c.server);
    EXPECT_EQ(cache.ProxyPort, c.port);
  }
}

TEST(IEProxy, AsksTheSystemAtMostOnceAMinute) {
  ManualProxyClock clock;
  int asked = 0;
  QString answer = QStringLiteral("Proxy.Example:3128");
  const TSystemProxyReader reader = [&] {
    ++asked;
    return std::optional<QString>(answer);
  };
  TIEProxy cache;
  ReadIEProxy(cache, reader, clock);
  EXPECT_EQ(cache.ProxyServer, QStringLiteral("proxy.example"));
  answer = QStringLiteral("other:1");
  clock.fNow += 59999;
  ReadIEProxy(cache, reader, clock);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cache.ProxyPort, 3128);
  clock.fNow += 1;
  ReadIEProxy(cache, reader, clock);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(cache.ProxyServer, QStringLiteral("other"));
}

TEST(IEProxy, UnreadableSystemGivesNoProxyForAMinute) {
  ManualProxyClock clock;
  int asked = 0;
  const TSystemProxyReader reader = [&] {
    ++asked;
    return std::optional<QString>();
  };
  TIEProxy cache;
  cache.ProxyServer = QStringLiteral("stale");
  ReadIEProxy(cache, reader, clock);
  ReadIEProxy(cache, reader, clock);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cache.Status, 1);
  EXPECT_EQ(cache.ProxyType, proxyNone);
  EXPECT_TRUE(cache.ProxyServer.isEmpty());
}

TEST(ApplyProxySettings, CustomProxiesAndTheirUnusableForms) {
  const struct {
    TProxyType type;
    QString server;
    QString port;
    TProxyType expectType;
    uint16_t expectPort;
  } cases[] = {
      {proxyHttp, QStringLiteral("p"), QStringLiteral("8080"), proxyHttp, 8080},
      {proxyHttp, QString(), QStringLiteral("8080"), proxyNone, 0},
      {proxyHttp, QStringLiteral("p"), QStringLiteral("0"), proxyNone, 0},
      {proxyHttp, QStringLiteral("p"), QStringLiteral("abc"), proxyNone, 0},
      {proxySocks4A, QStringLiteral("s"), QStringLiteral("1080"), proxySocks4A, 1080},
      {proxySocks5, QStringLiteral("s"), QStringLiteral("1080"), proxySocks5, 1080},
  };
  for (const auto &c : cases) {
    TProxySettings settings;
    settings.ProxyKind = proxyCustom;
    settings.ProxyType = c.type;
    settings.ProxyServer = c.server;
    settings.ProxyPort = c.port;
    settings.ProxyUserName = QStringLiteral("u");
    TQVHTTP client;
    ApplyProxySettings(client, settings);
    EXPECT_EQ(client.Proxy().Type, c.expectType) << c.server.toStdString() << c.port.toStdString();
    EXPECT_EQ(client.Proxy().Port, c.expectPort);
  }
}

TEST(ApplyProxySettings, SystemProxyNamingNoServerSwitchesTheSettingOff) {
  qunsetenv("http_proxy");
  qunsetenv("HTTP_PROXY");
  TProxySettings settings;
  settings.ProxyKind = proxyIE;
  TQVHTTP client;
  ApplyProxySettings(client, settings);
  EXPECT_EQ(settings.ProxyKind, proxyKindNone);
  EXPECT_EQ(client.Proxy().Type, proxyNone);
}

TEST(IEProxy, EnvironmentProxyAddressBecomesHostAndPort) {
  qputenv("http_proxy", "http://user:secret@proxy.example:3128/");
  EXPECT_EQ(ReadEnvironmentProxy(), QStringLiteral("proxy.example:3128"));
  qputenv("http_proxy", "proxy.example:8080");
  EXPECT_EQ(ReadEnvironmentProxy(), QStringLiteral("proxy.example:8080"));
  qunsetenv("http_proxy");
  EXPECT_EQ(ReadEnvironmentProxy(), QString());
}
