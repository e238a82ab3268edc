// The text exporter's reading of a note body: the rewrite before the HTML
// parser (FlattenHtmlForText), then the parser and the text writer
// (HtmlToText).  Checks: the rewrite only ever takes bytes away (it drops
// attributes and tags, never adds any), and the whole reading ends within
// libFuzzer's time-out however the body nests.
#include "fuzzenv.h"

#include "exchange/htmlflatten.h"
#include "exchange/quivet_export_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray body = qvfuzz::Bytes(data, size);
  if (FlattenHtmlForText(body).size() > body.size())
    qvfuzz::Finding("the rewrite made the body longer");
  HtmlToText(QString::fromUtf8(body));
  return 0;
}
