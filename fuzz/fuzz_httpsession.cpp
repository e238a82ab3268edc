// The HTTP session's layer over its client (THttpSession): the charset a
// reply's Content-Type names, the redirects it follows and the limit on a
// reply kept in memory.  The first byte chooses that limit (its value times
// 64 bytes, 0 for the default) and the rest is served as the whole reply of
// a local server to every connection, "{port}" replaced by the server's
// port so that a Location header can lead back to it.  The reply is read
// as text, as JSON and as UTF-8 bytes, as the remote operations read them.
// Checks: only a 2xx reply gives text or bytes, never more bytes than the
// limit; a token refused (401) is said with its status.
#include "fuzzenv.h"

#include "sync/thttpsession.h"

#include "fuzzserver.h"

#include <QJsonValue>

#include <functional>

namespace {

bool Is2xx(int32_t AStatus) {
  return AStatus >= 200 && AStatus <= 299;
}

// Runs one read of ASession; false when it raised ETokenInvalid.
bool Read(THttpSession &ASession, const std::function<void()> &ARead) {
  try {
    ARead();
    return true;
  } catch (const ETokenInvalid &) {
    if (ASession.ResponseCode() != 401)
      qvfuzz::Finding("a refused token without its status");
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const uint16_t port = qvfuzz::TLocalServer::Port();
  const qvfuzz::TLocalServer server(
      qvfuzz::Bytes(data + 1, size - 1).replace("{port}", QByteArray::number(port)));
  const qint64 limit = data[0] ? qint64(data[0]) * 64 : THttpSession::DefaultMaxReplySize;
  const QString url = QStringLiteral("http://127.0.0.1:%1/api").arg(port);
  THttpSession session(nullptr);
  session.Http().SetConnectTimeout(5000);
  session.Http().SetReadTimeout(5000);
  session.SetMaxReplySize(limit);
  QString text;
  if (Read(session, [&] { text = session.Get(url); }) && !text.isEmpty() &&
      !Is2xx(session.ResponseCode()))
    qvfuzz::Finding("text of a reply that is no success");
  QJsonValue json;
  Read(session, [&] { session.Get(url, json); });
  QByteArray bytes;
  if (Read(session, [&] { session.GetUtf8(url, bytes); }) && !bytes.isEmpty() &&
      (!Is2xx(session.ResponseCode()) || bytes.size() > limit))
    qvfuzz::Finding("bytes of a reply that is no success or over the limit");
  return 0;
}
