// The page engine's second look at a server certificate it refused: only a
// chain that the configured CA file signs, for the host asked for and within
// its dates, is accepted.  Authorities and servers are made here with
// OpenSSL, so each case differs from the good one by one fault.
#include "ui/editor/chrome/qt/qtcerttrust.h"

#include "platform/opensslptr.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Key = qvplatform::OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using Cert = qvplatform::OpenSslPtr<X509, X509_free>;

// Seconds in a day, the unit in which X509_gmtime_adj takes its offset from now.
constexpr long kDay = 24 * 60 * 60;

Key NewKey() {
  return Key(EVP_EC_gen("P-256"));
}

// Parses the value in OpenSSL's configuration syntax, such as "critical,CA:FALSE", and appends the
// result. The certificate takes a copy, so the extension is freed here. A failed assertion leaves
// only this helper, not the calling test.
void AddExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key valid from `from` to `to` seconds from now; a null
// issuer makes a self-signed authority, otherwise a server certificate for
// the names in altNames.
Cert MakeCert(EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, const char *altNames,
              long from = -kDay, long to = kDay) {
  Cert cert(X509_new());
  // The field counts from zero: 2 stands for X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), to);
  X509_set_pubkey(cert.get(), key);
  X509_NAME *name = X509_get_subject_name(cert.get());
  // Both authorities of the fixture get the same subject name. A certificate from the wrong one
  // therefore matches by issuer name, and its signature has to give it away.
  const auto *cn = reinterpret_cast<const unsigned char *>(issuer ? "server" : "test authority");
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0);
  // The name is copied, so this has to follow the adding of the CN; done earlier, a self-signed
  // certificate would carry an empty issuer.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509 *signer = issuer ? issuer : cert.get();
  if (issuer) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

// With a null pointer passed in, i2d_X509 allocates the buffer itself. QByteArray copies the
// bytes, so the buffer can be freed before returning.
QByteArray Der(X509 *cert) {
  unsigned char *out = nullptr;
  const int size = i2d_X509(cert, &out);
  QByteArray der(reinterpret_cast<const char *>(out), size);
  OPENSSL_free(out);
  return der;
}

// An authority, kept as a PEM file as the settings name it.
struct Authority {
  // Members are initialised in the order they are declared: the key must stand before the
  // certificate, which is made and signed with it.
  Key key = NewKey();
  Cert cert = MakeCert(key.get(), nullptr, nullptr, nullptr, -kDay, 3650 * kDay);
  QString file;

  Authority(const QTemporaryDir &dir, const QString &name) : file(dir.filePath(name)) {
    BIO *bio = BIO_new_file(file.toLocal8Bit().constData(), "w");
    PEM_write_bio_X509(bio, cert.get());
    // Freeing the BIO closes the file, so the PEM text is complete on disk before a test hands its
    // path on.
    BIO_free(bio);
  }
  // A server chain (the server's certificate alone) signed by this authority.
  QList<QByteArray> Serve(const char *altNames, long from = -kDay, long to = kDay) const {
    // The server's key is needed only to make the certificate and goes away with this call; the
    // chain keeps nothing but DER bytes.
    Key serverKey = NewKey();
    return {Der(MakeCert(serverKey.get(), cert.get(), key.get(), altNames, from, to).get())};
  }
};

class CertTrustTest : public ::testing::Test {
protected:
  // Declared before the authorities, which write their files into it while they are constructed.
  QTemporaryDir dir;
  Authority own{dir, QStringLiteral("own.pem")};
  Authority other{dir, QStringLiteral("other.pem")};
};

TEST_F(CertTrustTest, AcceptsOnlyAChainOfTheConfiguredAuthorityForTheHost) {
  // The last entry is the prefix IP: followed by the address ::1.
  const QList<QByteArray> local = own.Serve("DNS:localhost,IP:127.0.0.1,IP:::1");
  const QString missing = dir.filePath(QStringLiteral("missing.pem"));
  const QString notPem = dir.filePath(QStringLiteral("notpem.pem"));
  QFile junk(notPem);
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a certificate\n");
  junk.close();

  // The dated cases keep a full day between now and the nearest limit: the expired one runs from
  // three days ago to one day ago, the future one from one day to three days ahead. An extra
  // certificate that plays no part in the chain must not spoil a good one.
  struct Case {
    const char *what;
    QList<QByteArray> chain;
    QString caFile;
    QString host;
    bool trusted;
  } cases[] = {
      {"own authority, named host", local, own.file, QStringLiteral("localhost"), true},
      {"own authority, IPv4 address", local, own.file, QStringLiteral("127.0.0.1"), true},
      {"own authority, IPv6 address", local, own.file, QStringLiteral("::1"), true},
      {"server sends the authority too", local + QList{Der(own.cert.get())}, own.file,
       QStringLiteral("localhost"), true},
      {"an unrelated extra certificate in the chain", local + QList{Der(other.cert.get())},
       own.file, QStringLiteral("localhost"), true},
      {"host the certificate does not name", local, own.file, QStringLiteral("evil.example"),
       false},
      {"address the certificate does not name", local, own.file, QStringLiteral("10.0.0.1"), false},
      {"name that only ends like the host", local, own.file, QStringLiteral("xlocalhost"), false},
      {"signed by another authority", other.Serve("DNS:localhost"), own.file,
       QStringLiteral("localhost"), false},
      {"no CA file configured", local, QString(), QStringLiteral("localhost"), false},
      {"CA file missing", local, missing, QStringLiteral("localhost"), false},
      {"CA file not PEM", local, notPem, QStringLiteral("localhost"), false},
      {"expired", own.Serve("DNS:localhost", -3 * kDay, -kDay), own.file,
       QStringLiteral("localhost"), false},
      {"not yet valid", own.Serve("DNS:localhost", kDay, 3 * kDay), own.file,
       QStringLiteral("localhost"), false},
      {"empty chain", {}, own.file, QStringLiteral("localhost"), false},
      {"chain not DER", {QByteArray("garbage")}, own.file, QStringLiteral("localhost"), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qvqt::ChainTrustedByCAFile(c.chain, c.caFile, c.host), c.trusted) << c.what;
}

} // namespace
