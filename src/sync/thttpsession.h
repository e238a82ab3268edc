// THttpSession: a TQVHTTP dressed with the note service's common headers,
// the proxy and the trusted authorities of the settings, and the JSON
// request and reply operations every remote operation uses.
//
// Calling order of a service request: SetUserAgent(NoteUserAgent),
// ClearHeader, AddHeader("Authorization:" + token), the request's own header
// lines, one operation, then ResponseCode.  Header lines stay from one
// request to the next, hence ClearHeader first.
//
// Ideas a reader needs:
//   1. The sign-in token travels only to the service's own hosts: an
//      "Authorization:" line is left out of any request whose address
//      TQVBaseNet::IsServiceHost does not accept (an attachment address
//      named by a reply may point anywhere).  No header, URL or body is
//      logged.
//   2. Error contracts differ per operation, as callers rely on them:
//        Get(url) -> text         "" on a transport error or non-2xx;
//                                 401 raises ETokenInvalid
//        Get(url, stream) -> bool false on a transport error or 403;
//                                 401 raises ETokenInvalid
//        Get(url, json) -> bool   false only on 403; json is Undefined when
//                                 the reply is not JSON; 401 raises
//        GetUtf8(url, bytes)      the body of a complete 2xx reply as
//                                 UTF-8, else empty; 401 raises
//        Post, PostJson           a transport error or non-2xx raises
//                                 EQVHttpError (ResponseCode stays readable)
//        Delete(url) -> text      the body for 200, else ResponseText;
//                                 transport errors are swallowed
//   3. ResponseText is the status line of the last response, for example
//      "HTTP/1.1 404 Not Found", and empty when no response came.
//   4. A reply kept in memory (every form but the stream GET) may be at
//      most MaxReplySize bytes; a bigger one ends the transfer and counts as
//      a transport error, so a broken or hostile server cannot exhaust
//      memory.
//   5. Every request has the client's connect and read time-outs; the
//      owner's stop flag (SetStopFlag) ends a transfer in flight.
//   6. A session made with a THttpClientPool takes an idle client from it
//      and gives the client back when the session ends, so the next session
//      reaches the service over a connection that is already open (no
//      connect, no TLS handshake).  Only a client that carries nothing of its
//      session goes back: its last transfer completed, nobody changed it
//      through Http(), no POST of it was refused (the refused body may be
//      left unread on the connection), and its stop flag is cleared (the
//      owner of the flag may be gone).  A taken client gets the
//      application's current proxy and authorities again; libcurl opens a
//      new connection when they differ from the open one's.  Response code, status line and header
//      lines belong to the session, so a new session starts clean whatever
//      its client answered before (a 401, a cut reply).
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"
#include "sync/tqvhttp.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class QIODevice;
class TQVBaseApp;

// A GET was answered with 401: the sign-in is no longer valid.
class ETokenInvalid : public std::runtime_error {
public:
  ETokenInvalid();
};

// A POST failed: a transport error (ResponseCode 0) or a non-2xx status.
class EQVHttpError : public std::runtime_error {
public:
  EQVHttpError(int32_t AResponseCode, const QString &AMessage);
  int32_t ResponseCode() const { return fResponseCode; }

private:
  int32_t fResponseCode;
};

// Idle clients kept between sessions (idea 6); any thread may take and give.
class THttpClientPool {
public:
  // One for each work thread of a run and one for the run itself.
  static constexpr size_t MaxIdle = 5;

  // An idle client, or nullptr when none is kept.
  std::unique_ptr<TQVHTTP> Take();
  // Keeps AClient unless MaxIdle are kept already.
  void Give(std::unique_ptr<TQVHTTP> AClient);

private:
  std::mutex fLock;
  std::vector<std::unique_ptr<TQVHTTP>> fIdle;
};

class THttpSession : public TBaseHttpSession {
public:
  static constexpr qint64 DefaultMaxReplySize = 64 * 1024 * 1024;

  explicit THttpSession(TQVBaseApp *App, std::shared_ptr<THttpClientPool> APool = nullptr);
  ~THttpSession() override;

  // A client changed here is not given back to the pool.
  TQVHTTP &Http() {
    fClientChanged = true;
    return *fHttp;
  }
  const QString &UserAgent() const { return fHttp->UserAgent(); }
  void SetUserAgent(const QString &AValue) { fHttp->SetUserAgent(AValue); }
  const QStringList &CustomHeader() const { return fCustomHeader; }
  int32_t ResponseCode() const { return fResponseCode; }
  const QString &ResponseText() const { return fResponseText; }
  const QString &RequestContentType() const { return fHttp->ContentType(); }
  void SetRequestContentType(const QString &AValue) { fHttp->SetContentType(AValue); }
  void SetStopFlag(const std::atomic<bool> *AFlag) { fHttp->SetStopFlag(AFlag); }
  void SetMaxReplySize(qint64 AValue) { fMaxReplySize = AValue; }

  void AddHeader(const QString &AHeader);
  void ClearHeader();

  QString Get(const QString &AUrl);
  bool Get(const QString &AUrl, QIODevice &AResponseContent);
  bool Get(const QString &AUrl, QJsonValue &AResponse);
  // For a reply too large for a JSON document: its reader parses the bytes.
  // ABody's block is reused, so a caller that keeps it reads the next large
  // reply into memory that is already mapped.
  void GetUtf8(const QString &AUrl, QByteArray &ABody);
  QString Post(const QString &AUrl, QIODevice &ARequestContent, QIODevice &AResponseContent);
  QString PostJson(const QString &AUrl, const QString &ARequest);
  void PostJson(const QString &AUrl, const QJsonValue &ARequest, QJsonValue &AResponse);
  QString Delete(const QString &AUrl);

private:
  // The custom lines that may go to AUrl.
  QStringList HeadersFor(const QString &AUrl) const;
  void Keep(const TQVHttpResult &AResult);
  // GET into memory; true when the reply is complete and 2xx; 401 raises.
  bool GetBytes(const QString &AUrl, QByteArray &ABody, QByteArray &AContentType);
  QByteArray PostBytes(const QString &AUrl, QIODevice &ARequestContent);
  TQVHTTP::TBodySink MemorySink(QByteArray &ABody) const;

  TQVBaseApp *fApp;
  std::shared_ptr<THttpClientPool> fPool;
  std::unique_ptr<TQVHTTP> fHttp;
  bool fClientChanged = false;
  bool fClientClean = true; // no transfer yet, or the last one completed and was not refused
  QStringList fCustomHeader;
  int32_t fResponseCode = 0;
  QString fResponseText;
  qint64 fMaxReplySize = DefaultMaxReplySize;
  // The block the last JSON reply was read into, kept for the next one (up
  // to KeptReplyBytes): a sync work thread reads reply after reply.
  static constexpr qsizetype KeptReplyBytes = 1024 * 1024;
  QByteArray fJsonReply;
};
