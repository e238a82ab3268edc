/*
 * Makes an Ed25519 key pair with nettle from a random seed and signs messages with it.
 */
#include "testsigningkey.h"

#include <QRandomGenerator>

#include <nettle/eddsa.h>

namespace qvtest {

SigningKey::SigningKey() : fSeed(ED25519_KEY_SIZE, '\0'), fPublic(ED25519_KEY_SIZE, '\0') {
  // The seed must be filled before the next call, which derives the public key from it.
  QRandomGenerator::system()->generate(fSeed.begin(), fSeed.end());
  ed25519_sha512_public_key(reinterpret_cast<uint8_t *>(fPublic.data()),
                            reinterpret_cast<const uint8_t *>(fSeed.constData()));
}

QByteArray SigningKey::sign(const QByteArray &AMessage) const {
  QByteArray signature(ED25519_SIGNATURE_SIZE, '\0');
  // Nettle takes the public key beside the seed, so both must belong to the same pair.
  ed25519_sha512_sign(reinterpret_cast<const uint8_t *>(fPublic.constData()),
                      reinterpret_cast<const uint8_t *>(fSeed.constData()), size_t(AMessage.size()),
                      reinterpret_cast<const uint8_t *>(AMessage.constData()),
                      reinterpret_cast<uint8_t *>(signature.data()));
  return signature;
}

} // namespace qvtest
