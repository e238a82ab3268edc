// The libcurl client (tqvhttp.h).
#include "sync/tqvhttp.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "sync/tieproxy.h"

#include <QIODevice>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

constexpr long kMaxRedirects = 15;
// The slowest a transfer may run (bytes a second, either way, over the last
// few seconds) for the read time-out before it fails: a server that
// trickles a few bytes a second must not hold a request, and the thread
// waiting on it, for ever.  It stays well below what a small exchange moves
// while the server thinks, so that it still fails only after the read
// time-out of silence.
constexpr long kLowSpeedLimit = 64;
// The slowest average rate (bytes a second, both ways together) a request
// may take on top of its connect and read time-outs before its deadline
// passes.  The low-speed limit alone lets a server trickle just above it
// for as long as it likes; this one lets a large transfer on a slow link
// run as long as its bytes need, and nothing else.
constexpr int64_t kSlowestAverageRate = 16 * 1024;

// A request that starts on https never follows a redirect to plain http,
// which would hand the request and its answer to anyone on the path.
const char *redirectProtocols(const QByteArray &AUrl) {
  return AUrl.toLower().startsWith("https:") ? "https" : "http,https";
}

void globalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether a code libcurl read is a status: three digits, the first not 0.
// libcurl takes any number after "HTTP/2 ", 0 and negative ones included.
bool IsStatus(long ACode) {
  return ACode >= 100 && ACode <= 999;
}

// Why a reply libcurl took without reading a status from it is refused.
QString NoStatusRefusal() {
  return QStringLiteral("the reply has no status line");
}

bool startsWithNoCase(const QByteArray &AText, const char *APrefix) {
  return AText.toLower().startsWith(APrefix);
}

// The code a status line names ("http/1.1 404 Not Found" names 404),
// after its protocol and any spaces; 0 when it names none.
long statusCodeOf(const QByteArray &ALine) {
  const qsizetype space = ALine.indexOf(' ');
  const QByteArray rest = space < 0 ? QByteArray() : ALine.mid(space).trimmed();
  const QByteArray code = rest.left(3);
  const bool digits = code.size() == 3 && std::all_of(code.begin(), code.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || (rest.size() > 3 && rest[3] != ' '))
    return 0;
  return code.toLong();
}

long proxyTypeOption(TProxyType AType) {
  switch (AType) {
  case proxySocks4:
    return CURLPROXY_SOCKS4;
  case proxySocks4A:
    return CURLPROXY_SOCKS4A;
  case proxySocks5:
    return CURLPROXY_SOCKS5;
  default:
    return CURLPROXY_HTTP;
  }
}

// The defaults libcurl was built with, for undoing SetCAFile.
QByteArray defaultCAFile(CURL *ACurl) {
  char *path = nullptr;
  if (curl_easy_getinfo(ACurl, CURLINFO_CAINFO, &path) != CURLE_OK || !path)
    return {};
  return QByteArray(path);
}

} // namespace

// State of one request, reached from the libcurl callbacks.
struct TQVHTTP::Transfer {
  CURL *Curl = nullptr;
  const TBodySink *Sink = nullptr;
  QIODevice *Request = nullptr;
  const std::atomic<bool> *StopFlag = nullptr;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  int64_t TimeoutsMs = 0; // the connect and read time-outs, which the deadline starts from
  bool Expired = false;   // ended by its deadline
  QString Refusal;        // why the reply was refused; empty when it was not
  TQVHttpResult Result;
  QByteArray Url;
  QByteArray UserAgent;
  QByteArray AcceptEncoding;
  QByteArray CAFile;
  QByteArray ProxyServer;
  QByteArray ProxyUser;
  QByteArray ProxyPassword;
  curl_slist *Headers = nullptr;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() { curl_slist_free_all(Headers); }

  bool AddHeader(const QByteArray &ALine) {
    curl_slist *next = curl_slist_append(Headers, ALine.constData());
    if (!next)
      return false;
    Headers = next;
    return true;
  }

  static size_t OnHeader(char *AData, size_t ASize, size_t ACount, void *AUser) {
    auto *self = static_cast<Transfer *>(AUser);
    const QByteArray line = QByteArray(AData, qsizetype(ASize * ACount)).trimmed();
    // libcurl reads the protocol name of a status line in any case.
    if (startsWithNoCase(line, "http/")) {
      self->Result.StatusLine = QString::fromLatin1(line);
      self->Result.ContentType.clear();
      self->Result.Location.clear();
      if (!self->StatusReadAsWritten(line))
        return 0;
    } else if (startsWithNoCase(line, "content-type:")) {
      self->Result.ContentType = line.mid(13).trimmed();
    } else if (startsWithNoCase(line, "location:")) {
      self->Result.Location = line.mid(9).trimmed();
    }
    return ASize * ACount;
  }

  // libcurl reads a status line whose protocol name is not in capitals as
  // 200, whatever code it names: an error page would pass for the answer.
  // Such a transfer ends unless the line names the code libcurl read.
  bool StatusReadAsWritten(const QByteArray &ALine) {
    long status = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
    if (IsStatus(status) && statusCodeOf(ALine) == status)
      return true;
    Refusal =
        QStringLiteral("the reply's status line cannot be read: ") + QString::fromLatin1(ALine);
    return false;
  }

  static size_t OnBody(char *AData, size_t ASize, size_t ACount, void *AUser) {
    auto *self = static_cast<Transfer *>(AUser);
    const size_t length = ASize * ACount;
    // The status libcurl read for the response this block belongs to, as
    // the result ends with it: however the status line was spelled, the
    // sink never gets a body without its status.  A reply libcurl takes
    // without reading one has none to give: it ends here, refused.
    long status = 0;
    curl_easy_getinfo(self->Curl, CURLINFO_RESPONSE_CODE, &status);
    if (!IsStatus(status)) {
      self->Refusal = NoStatusRefusal();
      return 0;
    }
    try {
      if ((*self->Sink)(int32_t(status), AData, length))
        return length;
    } catch (...) {
    }
    self->Result.Aborted = true;
    return 0;
  }

  static size_t OnRead(char *ABuffer, size_t ASize, size_t ACount, void *AUser) {
    auto *self = static_cast<Transfer *>(AUser);
    const qint64 n = self->Request->read(ABuffer, qint64(ASize * ACount));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
  }

  static int OnProgress(void *AUser, curl_off_t /*ADownTotal*/, curl_off_t ADownNow,
                        curl_off_t AUpTotal, curl_off_t AUpNow) {
    auto *self = static_cast<Transfer *>(AUser);
    if (self->StopFlag && self->StopFlag->load()) {
      self->Result.Aborted = true;
      return 1;
    }
    // A server's announced length is only its word: counted, an answer that
    // announces a gigabyte and trickles would never be cut.  The request's
    // own body is ours, so its whole length counts from the start.
    const int64_t bytes = ADownNow + std::max(AUpTotal, AUpNow);
    self->Expired = self->ElapsedMs() > self->TimeoutsMs + bytes * 1000 / kSlowestAverageRate;
    return self->Expired ? 1 : 0;
  }

  int64_t ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 Started)
        .count();
  }
};

TQVHTTP::TQVHTTP() {
  globalInitOnce();
  fCurl = curl_easy_init();
  if (fCurl)
    fDefaultCAFile = defaultCAFile(static_cast<CURL *>(fCurl));
}

TQVHTTP::~TQVHTTP() {
  curl_easy_cleanup(static_cast<CURL *>(fCurl));
}

TQVHttpResult TQVHTTP::Get(const QString &AUrl, const QStringList &AHeaders,
                           const TBodySink &ASink) {
  return Perform(Method::Get, AUrl, AHeaders, nullptr, ASink);
}

TQVHttpResult TQVHTTP::Post(const QString &AUrl, const QStringList &AHeaders, QIODevice &ARequest,
                            const TBodySink &ASink) {
  return Perform(Method::Post, AUrl, AHeaders, &ARequest, ASink);
}

TQVHttpResult TQVHTTP::Delete(const QString &AUrl, const QStringList &AHeaders,
                              const TBodySink &ASink) {
  return Perform(Method::Delete, AUrl, AHeaders, nullptr, ASink);
}

TQVHttpResult TQVHTTP::Perform(Method AMethod, const QString &AUrl, const QStringList &AHeaders,
                               QIODevice *ARequest, const TBodySink &ASink) {
  Transfer transfer;
  transfer.Sink = &ASink;
  transfer.Request = ARequest;
  transfer.StopFlag = fStopFlag;
  transfer.TimeoutsMs = int64_t(fConnectTimeoutMs) + fReadTimeoutMs;
  auto *curl = static_cast<CURL *>(fCurl);
  transfer.Curl = curl;
  if (!curl) {
    transfer.Result.Error = QStringLiteral("the HTTP client could not be made");
    return transfer.Result;
  }
  if (fStopFlag && fStopFlag->load()) {
    transfer.Result.Aborted = true;
    transfer.Result.Error = QStringLiteral("stopped");
    return transfer.Result;
  }
  bool ok = ApplyCommonOptions(AUrl, transfer);
  if (!fAccept.isEmpty())
    ok = ok && transfer.AddHeader("Accept: " + fAccept.toUtf8());
  if (AMethod == Method::Post) {
    ok = ok && transfer.AddHeader("Content-Type: " + fContentType.toUtf8()) &&
         transfer.AddHeader("Expect:");
    const qint64 left = ARequest->isSequential() ? -1 : ARequest->size() - ARequest->pos();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(left));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, AMethod == Method::Delete ? "DELETE" : nullptr);
  }
  for (const QString &line : AHeaders) {
    if (!line.isEmpty())
      ok = ok && transfer.AddHeader(line.toUtf8());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.Headers);
  if (!ok) {
    transfer.Result.Error = QStringLiteral("the request could not be set up");
    return transfer.Result;
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && !IsStatus(status))
    transfer.Refusal = NoStatusRefusal();
  transfer.Result.Status = int32_t(status);
  transfer.Result.Completed = code == CURLE_OK && transfer.Refusal.isEmpty();
  if (code == CURLE_ABORTED_BY_CALLBACK && !transfer.Expired)
    transfer.Result.Aborted = true;
  if (transfer.Expired) {
    transfer.Result.Error = QStringLiteral("the request passed its deadline");
  } else if (!transfer.Refusal.isEmpty()) {
    transfer.Result.Status = 0;
    transfer.Result.Error = transfer.Refusal;
  } else if (code != CURLE_OK) {
    transfer.Result.Error = QString::fromUtf8(transfer.ErrorBuffer[0] ? transfer.ErrorBuffer
                                                                      : curl_easy_strerror(code));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  return transfer.Result;
}

bool TQVHTTP::ApplyCommonOptions(const QString &AUrl, Transfer &ATransfer) {
  auto *curl = static_cast<CURL *>(fCurl);
  ATransfer.Url = AUrl.toUtf8();
  ATransfer.UserAgent = fUserAgent.toUtf8();
  ATransfer.AcceptEncoding = fAcceptEncoding.toUtf8();
  ATransfer.CAFile = fCAFile.isEmpty() ? fDefaultCAFile : fCAFile.toLocal8Bit();
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, ATransfer.Url.constData()) == CURLE_OK;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, ATransfer.ErrorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                              redirectProtocols(ATransfer.Url)) == CURLE_OK;
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, fHandleRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_USERAGENT,
                   fUserAgent.isEmpty() ? nullptr : ATransfer.UserAgent.constData());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING,
                   fAcceptEncoding.isEmpty() ? nullptr : ATransfer.AcceptEncoding.constData());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(fConnectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long((fReadTimeoutMs + 999) / 1000));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO,
                   ATransfer.CAFile.isEmpty() ? nullptr : ATransfer.CAFile.constData());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ATransfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ATransfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ATransfer);
  return ok && ApplyProxyOptions(ATransfer);
}

bool TQVHTTP::ApplyProxyOptions(Transfer &ATransfer) {
  auto *curl = static_cast<CURL *>(fCurl);
  const bool none = fProxy.Type == proxyNone || fProxy.Server.isEmpty();
  // An empty proxy also keeps libcurl from taking one from the environment.
  ATransfer.ProxyServer = none ? QByteArray() : fProxy.Server.toUtf8();
  ATransfer.ProxyUser = fProxy.UserName.toUtf8();
  ATransfer.ProxyPassword = fProxy.Password.toUtf8();
  bool ok = curl_easy_setopt(curl, CURLOPT_PROXY, ATransfer.ProxyServer.constData()) == CURLE_OK;
  curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(none ? 0 : fProxy.Port));
  curl_easy_setopt(curl, CURLOPT_PROXYTYPE, proxyTypeOption(fProxy.Type));
  const bool withUser = !none && !fProxy.UserName.isEmpty();
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME,
                   withUser ? ATransfer.ProxyUser.constData() : nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD,
                   withUser ? ATransfer.ProxyPassword.constData() : nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
  return ok;
}

void ApplyProxySettings(TQVHTTP &AClient, TProxySettings &ASettings) {
  TQVHttpProxy proxy;
  if (ASettings.ProxyKind == proxyIE) {
    const TIEProxy system = ReadTheIEProxy();
    if (system.ProxyServer.isEmpty()) {
      ASettings.ProxyKind = proxyKindNone;
    } else {
      proxy.Type = system.ProxyType;
      proxy.Server = system.ProxyServer;
      proxy.Port = system.ProxyPort;
    }
  } else if (ASettings.ProxyKind == proxyCustom) {
    bool ok = false;
    const uint port = ASettings.ProxyPort.trimmed().toUInt(&ok);
    proxy.Type = ASettings.ProxyType;
    proxy.Server = ASettings.ProxyServer;
    proxy.Port = ok && port <= 0xFFFF ? uint16_t(port) : 0;
    proxy.UserName = ASettings.ProxyUserName;
    proxy.Password = ASettings.ProxyPassword;
  }
  if (proxy.Type == proxyHttp && (proxy.Server.isEmpty() || proxy.Port == 0))
    proxy = TQVHttpProxy();
  AClient.SetProxy(proxy);
}

std::unique_ptr<TQVHTTP> CreateHttpClient(TQVBaseApp *App, bool AUseProxy) {
  auto client = std::make_unique<TQVHTTP>();
  if (AUseProxy && App)
    ApplyProxySettings(*client, App->SystemSettings().Proxy);
  if (App && App->Net())
    client->SetCAFile(App->Net()->Endpoints().CAFile);
  return client;
}
