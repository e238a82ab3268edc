// TQVHTTP: one HTTP/1.1 client on one libcurl easy handle.
//
// The handle lives as long as the client, so its connections stay open
// between requests (keep-alive) and later requests to the same host skip the
// connect and the TLS handshake.  Settings made on the client stay for every
// later request until changed.
//
// Ideas a reader needs:
//   1. TLS peer and host checks are always on.  SetCAFile adds a file of
//      trusted authorities to the system's (the system's folder of
//      authorities stays in force beside it); nothing turns the checks off.
//   2. Every request has a connect time-out and a read time-out (the
//      transfer fails as a transport error when it moves fewer than 64
//      bytes a second for that long, so a server that trickles bytes cannot
//      hold it either).  Both default to 30,000 ms.  Every request also has
//      a deadline: both time-outs, plus the time its bytes take at 16 KB a
//      second: the whole request body, and of the answer what came so far
//      (never the length the server announces, which a trickling server
//      could set as high as it likes).  A server that trickles just above
//      the low-speed limit fails there as a transport error; a large
//      transfer on a slow link gets the time its size needs.
//   3. A stop flag set from another thread ends the transfer in flight: the
//      progress callback, which libcurl calls at least once a second even on
//      a silent connection, checks it, so a stopped owner never waits for a
//      slow server longer than that.
//   4. A transfer reports what happened in a TQVHttpResult; the client
//      raises nothing.  No callback lets an exception escape into libcurl.
//      Each body block goes to the sink with the status libcurl read for
//      its response; a status line whose code libcurl does not read as
//      written (it takes any line in lower case for a 200) ends the
//      transfer, so an error page never passes for the answer, and so does
//      a reply without a status of three digits (libcurl completes "HTTP/2
//      0" with status 0): the sink never gets a block without a status, and
//      a completed transfer always has one.
//   5. Nothing here writes a request header, a URL or a proxy password to
//      any log: they carry the sign-in token and passwords.
//   6. Redirects are followed only over http and https, and a request that
//      starts on https follows only https; libcurl does not pass our
//      Authorization and Cookie lines on to another host.
#pragma once

#include "base/settings/tsystemsettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class TQVBaseApp;

// The proxy a client goes through.
struct TQVHttpProxy {
  TProxyType Type = proxyNone;
  QString Server;
  uint16_t Port = 0;
  QString UserName;
  QString Password; // never logged
};

// What one transfer gave.
struct TQVHttpResult {
  bool Completed = false; // the whole exchange ran without a transport error
  bool Aborted = false;   // ended by the stop flag or by the sink
  int32_t Status = 0;     // HTTP status of the last response; 0 when none came
  QString StatusLine;     // e.g. "HTTP/1.1 404 Not Found"; empty when none came
  QByteArray ContentType; // the last response's Content-Type
  QByteArray Location;    // the last response's Location header; empty when none
  QString Error;          // the transport's message when not Completed
};

class TQVHTTP {
public:
  // Takes each block of the response body with the status of the response
  // it belongs to; false ends the transfer.
  using TBodySink = std::function<bool(int32_t AStatus, const char *AData, size_t ALength)>;

  TQVHTTP();
  ~TQVHTTP();
  TQVHTTP(const TQVHTTP &) = delete;
  TQVHTTP &operator=(const TQVHTTP &) = delete;

  // --- request settings ----------------------------------------------------
  void SetUserAgent(const QString &AValue) { fUserAgent = AValue; }
  const QString &UserAgent() const { return fUserAgent; }
  void SetAccept(const QString &AValue) { fAccept = AValue; }
  // Encodings asked for; deflate and gzip replies are decoded.
  void SetAcceptEncoding(const QString &AValue) { fAcceptEncoding = AValue; }
  void SetContentType(const QString &AValue) { fContentType = AValue; }
  const QString &ContentType() const { return fContentType; }
  void SetHandleRedirects(bool AValue) { fHandleRedirects = AValue; }
  void SetConnectTimeout(int32_t AMs) { fConnectTimeoutMs = AMs; }
  void SetReadTimeout(int32_t AMs) { fReadTimeoutMs = AMs; }
  void SetProxy(const TQVHttpProxy &AValue) { fProxy = AValue; }
  const TQVHttpProxy &Proxy() const { return fProxy; }
  void SetCAFile(const QString &AValue) { fCAFile = AValue; }
  // The owner's flag; nullptr for none.  The flag must outlive the client.
  void SetStopFlag(const std::atomic<bool> *AFlag) { fStopFlag = AFlag; }

  // --- requests (AHeaders: raw "Name:value" lines) --------------------------
  TQVHttpResult Get(const QString &AUrl, const QStringList &AHeaders, const TBodySink &ASink);
  // Sends every byte ARequest has left, with the content type set above.
  TQVHttpResult Post(const QString &AUrl, const QStringList &AHeaders, QIODevice &ARequest,
                     const TBodySink &ASink);
  TQVHttpResult Delete(const QString &AUrl, const QStringList &AHeaders, const TBodySink &ASink);

private:
  struct Transfer;
  enum class Method : uint8_t { Get, Post, Delete };

  TQVHttpResult Perform(Method AMethod, const QString &AUrl, const QStringList &AHeaders,
                        QIODevice *ARequest, const TBodySink &ASink);
  bool ApplyCommonOptions(const QString &AUrl, Transfer &ATransfer);
  bool ApplyProxyOptions(Transfer &ATransfer);

  void *fCurl = nullptr; // CURL*
  QString fUserAgent;
  QString fAccept = QStringLiteral("*/*");
  QString fAcceptEncoding;
  QString fContentType;
  bool fHandleRedirects = false;
  int32_t fConnectTimeoutMs = 30000;
  int32_t fReadTimeoutMs = 30000;
  TQVHttpProxy fProxy;
  QString fCAFile;
  QByteArray fDefaultCAFile; // libcurl's own bundle
  const std::atomic<bool> *fStopFlag = nullptr;
};

// Puts the proxy of ASettings on AClient.  A system proxy (proxyIE) comes
// from the process-wide cache; when the system names none, ASettings'
// ProxyKind becomes proxyKindNone (a later save of the settings keeps it).
// A custom proxy's port is its decimal text (0 when it is not a number); an
// HTTP proxy with no server or port 0 means no proxy.
void ApplyProxySettings(TQVHTTP &AClient, TProxySettings &ASettings);

// A client with the application's proxy when AUseProxy.
std::unique_ptr<TQVHTTP> CreateHttpClient(TQVBaseApp *App, bool AUseProxy);
