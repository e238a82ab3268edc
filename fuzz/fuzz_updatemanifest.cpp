// The update service's answer: parsed, judged against the built-in key, and
// judged again signed with a key this target makes, so that an offer whose
// fields are well-formed is accepted and the accept path runs.  Checks: no
// offer passes the built-in key without its signature; a signed offer
// passes exactly when it is an https package of a size and digest whose
// version is newer than the running one, and no longer passes once its
// version, size or digest changes under the signature.
#include "fuzzenv.h"

#include "desktop/updatemanifest.h"

#include "testsigningkey.h"

#include <QUrl>

namespace {

const QString Running = QStringLiteral("1.0");

bool WellFormedOffer(const TUpdateManifest &AManifest) {
  const QUrl url(AManifest.FileUrl, QUrl::StrictMode);
  return AManifest.NeedUpdate && IsVersionText(AManifest.Version) &&
         CompareVersions(AManifest.Version, Running) > 0 && url.isValid() &&
         url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         AManifest.FileSize > 0 && AManifest.FileSha256.size() == 32;
}

void CheckSigned(TUpdateManifest AManifest) {
  static const qvtest::SigningKey key;
  AManifest.Signature = key.sign(UpdateStatement(AManifest));
  const bool accepted = JudgeUpdateOffer(AManifest, Running, key.publicKey()).isEmpty();
  if (accepted != WellFormedOffer(AManifest))
    qvfuzz::Finding("a signed offer is judged other than its fields say");
  if (!accepted)
    return;
  TUpdateManifest changed = AManifest;
  changed.FileSize ^= 1;
  if (JudgeUpdateOffer(changed, Running, key.publicKey()).isEmpty())
    qvfuzz::Finding("an offer passes with another size under its signature");
  changed = AManifest;
  changed.FileSha256[0] = char(changed.FileSha256[0] ^ 1);
  if (JudgeUpdateOffer(changed, Running, key.publicKey()).isEmpty())
    qvfuzz::Finding("an offer passes with another digest under its signature");
  changed = AManifest;
  changed.Version += QStringLiteral("1");
  if (IsVersionText(changed.Version) &&
      JudgeUpdateOffer(changed, Running, key.publicKey()).isEmpty())
    qvfuzz::Finding("an offer passes with another version under its signature");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::optional<TUpdateManifest> manifest = ParseUpdateAnswer(qvfuzz::Bytes(data, size));
  if (!manifest)
    return 0;
  if (JudgeUpdateOffer(*manifest, QStringLiteral("9.0.0.1"), UpdatePublicKey()).isEmpty())
    qvfuzz::Finding("an offer passed without the signing key's signature");
  if (IsVersionText(manifest->Version))
    CompareVersions(manifest->Version, QStringLiteral("9.0.0.1"));
  CheckSigned(*manifest);
  return 0;
}
