// The system proxy, read at most once a minute per process.
//
// "System proxy" here is the desktop's proxy variable (http_proxy, then
// HTTP_PROXY), the stand-in for the per-connection proxy of the system's
// internet settings.  ReadIEProxy refreshes a TIEProxy cache from it:
//
//   1. A cache read fewer than 60,000 ms ago (Status 1) is returned as is.
//   2. Otherwise the cache is reset to "no proxy" and stamped, so a system
//      that cannot be read is asked again only after the next minute.
//   3. The proxy text is lower-cased and parsed by ParseIEProxyText: a list
//      "http=h:p;https=...;socks=..." gives its "http=" entry (HTTP) or else
//      its "socks=" entry (SOCKS 4), else no proxy; a text without ";" is an
//      HTTP proxy as a whole.  "host:port" splits at the first ":", the port
//      being 80 when it is missing or not a number.
//
// The one process-wide cache (TheIEProxy) is shared by every thread that
// makes a client; ReadTheIEProxy reads and copies it under one lock.
#pragma once

#include "base/settings/tsystemsettings.h"

#include "platform/tickclock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct TIEProxy {
  int32_t Status = 0; // 0 never read, 1 read at least once
  TProxyType ProxyType = proxyNone;
  uint32_t RefreshTick = 0;
  uint16_t ProxyPort = 0;
  QString ProxyServer;
};

// The system's proxy text when a proxy is switched on, an empty text when
// none is, nothing when the setting cannot be read.
using TSystemProxyReader = std::function<std::optional<QString>()>;

// The proxy variable of the environment, as "host:port".
std::optional<QString> ReadEnvironmentProxy();

// Fills type, server and port from a system proxy text; false (and the
// cache's proxy fields untouched) when the text names no usable proxy.
bool ParseIEProxyText(const QString &AText, TIEProxy &ACache);

void ReadIEProxy(TIEProxy &ACache, const TSystemProxyReader &AReader,
                 const qvplatform::TickClock &AClock);

// Refreshes the process-wide cache from the environment and returns a copy.
TIEProxy ReadTheIEProxy();
