// An Ed25519 key pair made at run time for the update tests, so that no key
// of the source tree is ever one a package is signed with.
#pragma once

#include <QByteArray>

namespace qvtest {

class SigningKey {
public:
  // A fresh key from the system's random source.
  SigningKey();
  // The public half (32 bytes), as the update manager takes it.
  QByteArray publicKey() const { return fPublic; }
  QByteArray sign(const QByteArray &AMessage) const;

private:
  QByteArray fSeed, fPublic;
};

} // namespace qvtest
