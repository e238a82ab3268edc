// The sync metadata reader against the session's JSON reader: any reply
// must be accepted or refused alike and give the same categories, note ids
// and versions.  Two kinds of reply are left out, which the reader refuses
// on purpose and the session's reader takes: nesting deeper than the
// reader's limit, and a backslash before a byte above 0x7F.
#include "fuzzenv.h"
#include "metadatadifference.h"

namespace {

// The reader refuses nesting deeper than 256; brackets inside strings count
// too, so this may leave out a few replies that are not that deep.
constexpr int kComparedDepth = 250;

bool IsRefusedOnPurpose(const QByteArray &AReply) {
  int depth = 0;
  for (qsizetype i = 0; i < AReply.size(); ++i) {
    const char c = AReply[i];
    depth += (c == '[' || c == '{') - (c == ']' || c == '}');
    if (depth > kComparedDepth ||
        (c == '\\' && i + 1 < AReply.size() && static_cast<unsigned char>(AReply[i + 1]) > 0x7F))
      return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray reply = qvfuzz::Bytes(data, size);
  if (IsRefusedOnPurpose(reply))
    return 0;
  for (const bool syncedBefore : {false, true})
    if (qvtest::MetadataReaderDigest(reply, 7, syncedBefore) !=
        qvtest::SessionReaderDigest(reply, 7, syncedBefore))
      qvfuzz::Finding("the metadata reader and the session's reader differ");
  return 0;
}
