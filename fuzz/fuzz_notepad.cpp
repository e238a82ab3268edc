// The notepad's decoding and encoding: any bytes read as some text, the
// text encodes again in the encoding it was read in, and without carriage
// returns (so without line breaks to normalise) it gives the same bytes.
#include "fuzzenv.h"

#include "notepad/tqvtextfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = qvfuzz::Bytes(data, size);
  const TTextDocument doc = TQVTextFile::Decode(bytes);
  TTextEncodeError error;
  const auto again = TQVTextFile::Encode(doc.Text, doc.Encoding, doc.LineBreak, &error);
  if (!again)
    qvfuzz::Finding("a decoded text does not encode in its own encoding");
  if (!bytes.contains('\r') && *again != bytes)
    qvfuzz::Finding("an unchanged text does not save as the same bytes");
  return 0;
}
