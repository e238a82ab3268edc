// The update service's answer: parsed, judged against the built-in key, and
// its version compared when it is a version text.
#include "fuzzenv.h"

#include "desktop/updatemanifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::optional<TUpdateManifest> manifest = ParseUpdateAnswer(qvfuzz::Bytes(data, size));
  if (!manifest)
    return 0;
  if (JudgeUpdateOffer(*manifest, QStringLiteral("9.0.0.1"), UpdatePublicKey()).isEmpty())
    qvfuzz::Finding("an offer passed without the signing key's signature");
  UpdateStatement(*manifest);
  if (IsVersionText(manifest->Version))
    CompareVersions(manifest->Version, QStringLiteral("9.0.0.1"));
  return 0;
}
