/*
 * Keeps a small certificate authority and a server certificate signed by it as PEM files in one
 * directory, and makes what is missing. Each call first reads the authority, creating it only when
 * neither of its files exists, then checks the server pair against it and replaces that pair when
 * it does not hold. Files are read and written through OpenSSL memory BIOs, so Qt does the file
 * access and OpenSSL only parses and prints. Authority comes before server because the server
 * certificate is checked and signed with it.
 */
#include "tlsidentity.h"

#include "platform/opensslptr.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace noteservice {

namespace {

using Key = qvplatform::OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using Cert = qvplatform::OpenSslPtr<X509, X509_free>;
using Bio = qvplatform::OpenSslPtr<BIO, BIO_free>;

constexpr long kDay = 24L * 60 * 60;
// Counted from now, while a certificate starts a day in the past: the server's 397 days give a
// validity of 398.
constexpr long kCaLifetime = 3650 * kDay;
constexpr long kServerLifetime = 397 * kDay;

Key newKey() {
  return Key(EVP_EC_gen("P-256"));
}

// Null when the file cannot be opened. An empty file gives an empty BIO in which the PEM readers
// find nothing, so both cases end as a null certificate or key.
Bio readBio(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return nullptr;
  const QByteArray data = f.readAll();
  Bio bio(BIO_new(BIO_s_mem()));
  if (bio && !data.isEmpty() &&
      BIO_write(bio.get(), data.constData(), int(data.size())) != data.size())
    return nullptr;
  return bio;
}

Cert readCert(const QString &path) {
  Bio bio = readBio(path);
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const QString &path) {
  Bio bio = readBio(path);
  return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Prints into memory first, so a failed `write` leaves the file at `path` untouched.
bool writePem(const QString &path, bool secret, const std::function<int(BIO *)> &write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1)
    return false;
  // Points into the BIO's own memory: `bio` must outlive the write below.
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes go to a temporary file that takes the place of `path` only at commit; any earlier
  // return drops it. Permissions are set before the first byte, so a secret key is never on disk
  // readable by others.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) ||
      !out.setPermissions(secret ? QFile::ReadOwner | QFile::WriteOwner
                                 : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                       QFile::ReadOther) ||
      out.write(data, size) != size)
    return false;
  return out.commit();
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" and "keyid" are worked out from the subject and issuer given here, so the certificate
  // must already have its public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  // Adds a copy, so `ext` is freed whether or not this succeeds.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `commonName`, signed by issuerKey; a null
// issuer makes it self-signed.
Cert makeCert(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
              long lifetime) {
  Cert cert(X509_new());
  unsigned char serial[16];
  if (!cert || RAND_bytes(serial, sizeof serial) != 1)
    return nullptr;
  // With the top bit clear the serial stays below 2^127 and encodes in at most 16 bytes, without a
  // leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME *name = X509_get_subject_name(cert.get());
  // Version 2 is the encoded value of X.509 v3, which extensions require. Starting a day early
  // accepts a client whose clock is somewhat behind.
  if (!serialSet || X509_set_version(cert.get(), 2) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime) ||
      X509_set_pubkey(cert.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1)
    return nullptr;
  X509 *signer = issuer ? issuer : cert.get();
  const bool extensions =
      issuer
          ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                addExtension(cert.get(), signer, NID_subject_alt_name,
                             "DNS:localhost,IP:127.0.0.1,IP:::1") &&
                addExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
                addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid")
          : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field set above.
  if (!extensions || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

// Null arguments make it false, so a missing file counts as an unusable pair. A certificate with
// 20 hours left is refused too, since it must outlast the coming day.
bool usable(X509 *cert, EVP_PKEY *key, X509 *ca) {
  EVP_PKEY *caKey = ca ? X509_get0_pubkey(ca) : nullptr;
  time_t soon = time(nullptr) + kDay;
  return cert && key && caKey && X509_verify(cert, caKey) == 1 &&
         X509_check_private_key(cert, key) == 1 &&
         X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

} // namespace

std::optional<TlsFiles> ensureTlsIdentity(const QString &dir, QString &error) {
  const TlsFiles files{dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/server.pem"),
                       dir + QStringLiteral("/server.key")};
  const QString caKeyFile = dir + QStringLiteral("/ca.key");

  Cert ca = readCert(files.caFile);
  Key caKey = readKey(caKeyFile);
  if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1) {
    // An authority that is half there, unreadable or mismatched is reported, not replaced: a new
    // one would void the server certificate and whatever trust clients were given in the old one.
    if (QFile::exists(files.caFile) || QFile::exists(caKeyFile)) {
      error = QStringLiteral("%1 or %2 cannot be read; remove both to make a new authority")
                  .arg(files.caFile, caKeyFile);
      return std::nullopt;
    }
    caKey = newKey();
    ca = caKey
             ? makeCert(caKey.get(), "Quivet local note service CA", nullptr, nullptr, kCaLifetime)
             : nullptr;
    if (!ca ||
        !writePem(caKeyFile, true,
                  [&](BIO *b) {
                    return PEM_write_bio_PrivateKey(b, caKey.get(), nullptr, nullptr, 0, nullptr,
                                                    nullptr);
                  }) ||
        !writePem(files.caFile, false, [&](BIO *b) { return PEM_write_bio_X509(b, ca.get()); })) {
      error = QStringLiteral("cannot make the certificate authority in %1").arg(dir);
      return std::nullopt;
    }
  }

  Cert server = readCert(files.certFile);
  Key serverKey = readKey(files.keyFile);
  if (usable(server.get(), serverKey.get(), ca.get()))
    return files;
  serverKey = newKey();
  server = serverKey
               ? makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), kServerLifetime)
               : nullptr;
  // Should only the key get written, it does not match the old certificate, and the next call
  // finds the pair unusable and makes a new one.
  if (!server ||
      !writePem(files.keyFile, true,
                [&](BIO *b) {
                  return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr,
                                                  nullptr);
                }) ||
      !writePem(files.certFile, false,
                [&](BIO *b) { return PEM_write_bio_X509(b, server.get()); })) {
    error = QStringLiteral("cannot make the server certificate in %1").arg(dir);
    return std::nullopt;
  }
  return files;
}

} // namespace noteservice
