// The HTTP session's reply handling: the input is served, as it stands, as
// the whole reply of a local server to one GET of the session's client
// (TQVHTTP: status line, headers, chunked and compressed bodies, the sink),
// and the body is read as the session reads a service's answer
// (ParseUtf8JsonReply).  Checks: a failed transfer says why; no body block
// comes for a reply that has no status, and no such reply completes.
#include "fuzzenv.h"

#include "sync/httptext.h"
#include "sync/tqvhttp.h"

#include "fuzzserver.h"

#include <QJsonValue>

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::optional<qvfuzz::TLocalServer> server(std::in_place, qvfuzz::Bytes(data, size));
  TQVHTTP http;
  http.SetConnectTimeout(5000);
  http.SetReadTimeout(5000);
  http.SetAcceptEncoding(QStringLiteral("gzip, deflate"));
  http.SetHandleRedirects(false);
  QByteArray body;
  bool blockWithoutStatus = false;
  const TQVHttpResult result = http.Get(
      QStringLiteral("http://127.0.0.1:%1/api").arg(qvfuzz::TLocalServer::Port()),
      {QStringLiteral("Accept: */*")}, [&](int32_t AStatus, const char *AData, size_t ALength) {
        blockWithoutStatus = blockWithoutStatus || AStatus == 0;
        body.append(AData, qsizetype(ALength));
        return body.size() < 16 * 1024 * 1024;
      });
  server.reset();
  if (!result.Completed && !result.Aborted && result.Error.isEmpty())
    qvfuzz::Finding("a failed transfer without an error");
  if (blockWithoutStatus)
    qvfuzz::Finding("a body block of a reply without a status");
  if (result.Completed && result.Status == 0)
    qvfuzz::Finding("a completed transfer without a status");
  ParseUtf8JsonReply(body);
  return 0;
}
