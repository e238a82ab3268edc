#include "noteservice.h"

#include "bodygate.h"
#include "boundedserver.h"
#include "chunkedanswer.h"
#include "tlsidentity.h"

#include <QDir>
#include <QJsonDocument>

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace noteservice {

namespace {

const char *const kLoopback = "127.0.0.1";
const char *const kTokenInvalid = R"({"errorCode":401,"message":"token invalid"})";
// Requests served at once (a connection between requests holds none):
// enough that several devices' syncs and a test's held requests never queue
// behind each other.
constexpr size_t kWorkers = 64;
constexpr time_t kKeepAliveSeconds = 5;
// A logged body longer than this is cut: the log keeps what a test judges a
// request by, not every note a long run uploads.
constexpr qsizetype kMaxLoggedBody = 4096;
// A request a fault answers in place while its body is still on the way is
// routed here, where no handler listens: the server reads the body off the
// connection, and the planned answer replaces the "not found".
const char *const kAnsweredInPlace = "/.answered-in-place";
// The listening loop wakes this often to see whether it was stopped: a
// blocking accept() is not always woken when the socket closes.
constexpr time_t kListenPollUsec = 50000;

// What beforeRouting decided for the request this thread is serving.
struct RequestState {
  FaultPlan plan;
  QString device;
  std::string path; // as the client sent it
  int inFlight = 0;
  int64_t receivedMs = 0; // a monotonic clock's, for the gaps between requests
  bool active = false;
  bool authorized = false; // it carried a live token
};
thread_local RequestState t_request;

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The port of a socket address; -1 when it is not IPv4 or IPv6.
int portOf(const sockaddr_storage &a) {
  if (a.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
  if (a.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
  return -1;
}

// Shuts the connection of a request down so that its answer never leaves.
// The server does not hand its socket to a handler, so the socket is found
// among this process's descriptors by its two port numbers; on loopback they
// name one connection.
void dropConnection(int localPort, int remotePort) {
  DIR *fds = opendir("/proc/self/fd");
  if (!fds)
    return;
  while (dirent *e = readdir(fds)) {
    const int fd = atoi(e->d_name);
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (fd <= 2 || fd == dirfd(fds) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0)
      continue;
    if (portOf(local) == localPort && portOf(peer) == remotePort)
      shutdown(fd, SHUT_RDWR);
  }
  closedir(fds);
}

// Replaces the body by one that announces its whole length and ends after
// `keep` bytes, closing the connection.  A streamed answer is gathered
// first, so that it too announces its length.
void cutBody(httplib::Response &res, size_t keep) {
  if (std::optional<std::string> streamed = takeChunkedBody(res)) {
    res.body = std::move(*streamed);
    // The server chose the headers before this runs.
    res.set_header("Content-Length", std::to_string(res.body.size()));
  }
  if (res.body.empty()) {
    // Nothing to cut: the empty answer is whole (and a provider of no bytes
    // would never end).
    res.headers.erase("Content-Length");
    res.set_header("Content-Length", "0");
    return;
  }
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  const std::string type = res.get_header_value("Content-Type");
  res.set_content_provider(body->size(), type,
                           [body, keep](size_t offset, size_t length, httplib::DataSink &sink) {
                             const size_t end = std::min(offset + length, keep);
                             if (offset < end)
                               sink.write(body->data() + offset, end - offset);
                             return offset + length <= keep;
                           });
}

// AES-128-GCM first, for TLS 1.3 and 1.2 (the other AEAD suites stay
// offered): it is as strong for this service and encrypts a multi-megabyte
// metadata answer about a tenth faster than AES-256-GCM, the client's first
// choice.  TLS 1.2 gets only forward-secret AEAD suites.
bool preferFastCipher(httplib::SSLServer &server) {
  SSL_CTX *context = server.ssl_context();
  SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
  return SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                           "TLS_CHACHA20_POLY1305_SHA256") == 1 &&
         SSL_CTX_set_cipher_list(context,
                                 "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") == 1;
}

// The body as JSON, or, when that is long, its first kMaxLoggedBody bytes
// as text ("bodyCut") and its length.
void insertBody(QJsonObject &entry, const QJsonValue &body) {
  const QByteArray text =
      body.isObject()  ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
      : body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                       : QByteArray();
  if (text.size() <= kMaxLoggedBody) {
    entry.insert(u"body", body);
    return;
  }
  entry.insert(u"bodyCut", QString::fromUtf8(text.left(kMaxLoggedBody)));
  entry.insert(u"bodySize", qint64(text.size()));
}

// Puts the planned answer of a fault on `res`.
void answerAsPlanned(httplib::Response &res, const FaultPlan &plan) {
  res.status = plan.status != 0 ? plan.status : 200;
  res.set_content(plan.body.value_or(QByteArray()).toStdString(), plan.contentType.toStdString());
}

QJsonObject logEntry(const httplib::Request &req, const httplib::Response &res,
                     const RequestState &state) {
  QJsonObject headers;
  for (const char *name : {"If-Match", "X-Update-Control", "Content-Type", "Cookie",
                           "Accept-Encoding", "User-Agent"}) {
    if (req.has_header(name))
      headers.insert(QLatin1String(name), QString::fromStdString(req.get_header_value(name)));
  }
  QJsonObject entry{{"device", state.device},
                    {"method", QString::fromStdString(req.method)},
                    {"path", QString::fromStdString(state.path)},
                    {"query", maskedQuery(req.params)},
                    {"headers", headers},
                    {"authorization", req.has_header("Authorization")},
                    {"status", res.status},
                    {"inFlight", state.inFlight},
                    {"receivedMs", qint64(state.receivedMs)}};
  if (state.plan.ruleId != 0)
    entry.insert(u"fault", state.plan.ruleId);
  if (req.is_multipart_form_data()) {
    QJsonArray parts;
    for (const auto &[name, part] : req.files)
      parts.append(QJsonObject{{"name", QString::fromStdString(name)},
                               {"filename", QString::fromStdString(part.filename)},
                               {"contentType", QString::fromStdString(part.content_type)},
                               {"size", qint64(part.content.size())}});
    entry.insert(u"parts", parts);
  } else if (!req.body.empty() && state.authorized) {
    insertBody(entry, maskedJson(QByteArray::fromStdString(req.body)));
  }
  return entry;
}

} // namespace

void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

NoteService::NoteService(Options options) : m_options(std::move(options)) {}

NoteService::~NoteService() {
  stop();
}

QString NoteService::baseUrl() const {
  return scheme() + QStringLiteral("://127.0.0.1:") + QString::number(m_port);
}

QString NoteService::readyLine() const {
  return QStringLiteral("noteservice ready scheme=%1 port=%2 control-port=%3 control-token=%4 "
                        "ca-file=%5")
      .arg(scheme())
      .arg(m_port)
      .arg(m_controlPort)
      .arg(m_controlToken, m_caFile);
}

bool NoteService::start(QString &error) {
  if (!QDir().mkpath(m_options.dataDir) ||
      !QFile::setPermissions(m_options.dataDir,
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    error = QStringLiteral("cannot make the data folder %1").arg(m_options.dataDir);
    return false;
  }
  if (!m_store.open(m_options.memory ? QString()
                                     : m_options.dataDir + QStringLiteral("/noteservice.db"),
                    error))
    return false;
  if (!m_options.plainHttp) {
    const std::optional<TlsFiles> tls = ensureTlsIdentity(m_options.dataDir, error);
    if (!tls)
      return false;
    m_caFile = tls->caFile;
    m_certFile = tls->certFile;
    m_keyFile = tls->keyFile;
  }
  unsigned char raw[24];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    error = QStringLiteral("no random bytes for the control token");
    return false;
  }
  m_controlToken =
      QString::fromLatin1(QByteArray(reinterpret_cast<char *>(raw), sizeof raw).toHex());

  m_control = std::make_unique<BoundedServer>();
  m_control->set_idle_interval(0, kListenPollUsec);
  installControlRoutes(*m_control, *this);
  installUpdateControl(*m_control, *this);
  m_controlPort =
      m_options.controlPort == 0
          ? m_control->bind_to_any_port(kLoopback)
          : (m_control->bind_to_port(kLoopback, m_options.controlPort) ? m_options.controlPort
                                                                       : -1);
  if (m_controlPort <= 0) {
    error = QStringLiteral("cannot listen on the control port");
    return false;
  }
  m_controlThread = std::thread([this] { m_control->listen_after_bind(); });
  m_port = m_options.port;
  return listenService(error);
}

std::unique_ptr<httplib::Server> NoteService::makeServiceServer() {
  std::unique_ptr<httplib::Server> server;
  if (m_options.plainHttp)
    server = std::make_unique<BoundedServer>(kWorkers);
  else
    server = std::make_unique<BoundedTlsServer>(m_certFile.toLocal8Bit().constData(),
                                                m_keyFile.toLocal8Bit().constData(), kWorkers);
  if (!server->is_valid())
    return nullptr;
  if (!m_options.plainHttp && !preferFastCipher(static_cast<httplib::SSLServer &>(*server)))
    return nullptr;
  server->set_idle_interval(0, kListenPollUsec);
  // Without it a large answer waits on delayed acknowledgements.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(100000);
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  server->set_payload_max_length(kMaxBody);
  server->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    return beforeRouting(req, res) != 0 ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
  });
  server->set_post_routing_handler(
      [this](const httplib::Request &req, httplib::Response &res) { beforeWriting(req, res); });
  installSnapshotRoutes(*server, *this);
  installProtocolRoutes(*server, *this);
  installUpdateRoutes(*server, *this);
  installAccountRoutes(*server, *this);
  return server;
}

bool NoteService::listenService(QString &error) {
  std::lock_guard guard(m_serverLock);
  if (m_service)
    return true;
  m_service = makeServiceServer();
  const int port = !m_service    ? -1
                   : m_port == 0 ? m_service->bind_to_any_port(kLoopback)
                   : m_service->bind_to_port(kLoopback, m_port) ? m_port
                                                                : -1;
  if (port <= 0) {
    m_service.reset();
    error = QStringLiteral("cannot serve on port %1").arg(m_port);
    return false;
  }
  m_port = port;
  m_store.setFilesBase(baseUrl());
  m_serviceThread = std::thread([server = m_service.get()] { server->listen_after_bind(); });
  return true;
}

void NoteService::stopService() {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  {
    std::lock_guard guard(m_serverLock);
    server = std::move(m_service);
    thread = std::move(m_serviceThread);
  }
  if (!server)
    return;
  m_faults.release(0);
  server->stop();
  if (thread.joinable())
    thread.join();
}

void NoteService::stop() {
  m_faults.stop();
  stopService();
  if (m_control) {
    m_control->stop();
    if (m_controlThread.joinable())
      m_controlThread.join();
    m_control.reset();
  }
}

bool NoteService::setOnline(bool online, QString &error) {
  if (!online) {
    stopService();
    return true;
  }
  return listenService(error);
}

void NoteService::expireTokensAfter(int count, int64_t userId) {
  std::lock_guard guard(m_expiryLock);
  m_expiryLeft = count;
  m_expiryUser = userId;
}

QString NoteService::requestToken(const httplib::Request &req) {
  return QString::fromStdString(req.get_header_value("Authorization")).trimmed();
}

std::optional<int64_t> NoteService::authorize(const httplib::Request &req, httplib::Response &res) {
  std::optional<int64_t> user = m_store.userForToken(requestToken(req));
  if (user) {
    std::lock_guard guard(m_expiryLock);
    if (m_expiryLeft >= 0 && (m_expiryUser == 0 || m_expiryUser == *user)) {
      if (m_expiryLeft == 0) {
        m_store.revokeTokens(*user);
        m_expiryLeft = -1;
        user.reset();
      } else {
        --m_expiryLeft;
      }
    }
  }
  if (!user) {
    res.status = 401;
    res.set_content(kTokenInvalid, "application/json; charset=utf-8");
  }
  t_request.authorized = user.has_value();
  return user;
}

bool NoteService::refuseBeforeBody(const httplib::Request &req, httplib::Response &res) {
  if (!bodyFollows(req))
    return false;
  const BodyLimit limit = bodyLimit(req.method, req.path);
  size_t cap = limit.cap;
  if (limit.needsToken) {
    const std::optional<int64_t> user = m_store.userForToken(requestToken(req));
    if (!user) {
      answerAndClose(res, 401, kTokenInvalid);
      return true;
    }
    t_request.authorized = true;
    const std::optional<Account> account = limit.perAccount ? m_store.account(*user) : std::nullopt;
    if (account)
      cap = attachmentCap(account->maxAttachmentSize);
  }
  const std::optional<size_t> length = announcedLength(req);
  if (!length)
    answerAndClose(res, 411, R"({"errorCode":411,"message":"a body needs its length"})");
  else if (*length > cap)
    answerAndClose(res, 413, R"({"errorCode":413,"message":"the body is too large"})");
  return !length || *length > cap;
}

int NoteService::beforeRouting(const httplib::Request &req, httplib::Response &res) {
  RequestState &state = t_request;
  state = RequestState();
  state.active = true;
  state.path = req.path;
  state.device = QString::fromStdString(req.get_header_value("deviceid"));
  state.inFlight = m_log.begin(state.device);
  state.receivedMs = monotonicMs();
  if (refuseBeforeBody(req, res))
    return res.status;
  state.plan = m_faults.match(req.method, req.path, state.device);
  if (state.plan.delayMs > 0)
    m_faults.sleep(state.plan.delayMs);
  if (state.plan.hang)
    m_faults.hang(state.plan.ruleId);
  if (!state.plan.answersInstead())
    return 0;
  if (bodyFollows(req)) {
    // The server owns the request; this thread is its only user until the
    // answer is written.
    const_cast<httplib::Request &>(req).path = kAnsweredInPlace;
    return 0;
  }
  answerAsPlanned(res, state.plan);
  return res.status;
}

void NoteService::beforeWriting(const httplib::Request &req, httplib::Response &res) {
  RequestState &state = t_request;
  if (!state.active) {
    // Answered before routing began (a malformed request line).
    state = RequestState();
    state.path = req.path;
    state.device = QString::fromStdString(req.get_header_value("deviceid"));
    state.inFlight = m_log.begin(state.device);
    state.receivedMs = monotonicMs();
  }
  if (req.path == kAnsweredInPlace) {
    // The server chose the headers of its "not found" before this runs.
    res.headers.erase("Content-Length");
    res.headers.erase("Content-Type");
    answerAsPlanned(res, state.plan);
    res.set_header("Content-Length", std::to_string(res.body.size()));
  }
  state.active = false;
  m_log.end(state.device, logEntry(req, res, state));
  if (state.plan.lostReply)
    dropConnection(req.local_port, req.remote_port);
  else if (state.plan.cutAfter >= 0)
    cutBody(res, size_t(state.plan.cutAfter));
}

} // namespace noteservice
