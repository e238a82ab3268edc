// The ENEX reader: every token of any bytes, the text of the elements that
// hold dates read as the importer reads them, and a refusal always with its
// error.
#include "fuzzenv.h"

#include "exchange/enexstream.h"
#include "exchange/quivet_import_evernote.h"

#include <QBuffer>

namespace {

// Small enough that the fuzzer meets the token limit.
constexpr qint64 kTokenLimit = 4096;

bool HoldsADate(QByteArrayView AName) {
  return AName == "created" || AName == "updated" || AName == "subject-date" ||
         AName == "reminder-time" || AName == "reminder-done-time";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes = qvfuzz::Bytes(data, size);
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  TEnexStream stream(device, kTokenLimit);
  for (;;) {
    const TEnexStream::TToken token = stream.Next();
    if (token == TEnexStream::TToken::Invalid) {
      if (stream.Error().isEmpty())
        qvfuzz::Finding("a refusal without an error");
      return 0;
    }
    if (token == TEnexStream::TToken::EndDocument)
      return 0;
    if (token == TEnexStream::TToken::StartElement && HoldsADate(stream.Name())) {
      QString text;
      double date = 0;
      if (stream.ReadText(text))
        ParseEnexDate(text, 0, date);
    }
  }
}
