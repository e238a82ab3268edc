#include "ui/editor/chrome/qt/qtcerttrust.h"

#include "platform/opensslptr.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qvqt {

namespace {

using qvplatform::OpenSslPtr;
using Store = OpenSslPtr<X509_STORE, X509_STORE_free>;
using StoreCtx = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using Cert = OpenSslPtr<X509, X509_free>;
void FreeCerts(STACK_OF(X509) * certs) {
  sk_X509_pop_free(certs, X509_free);
}
using Certs = OpenSslPtr<STACK_OF(X509), FreeCerts>;

Cert FromDer(const QByteArray &der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
  return Cert(d2i_X509(nullptr, &p, der.size()));
}

// A store of the file's authorities only: the system's are left out, since
// the engine has already tried those.
Store AuthoritiesOf(const QString &caFile) {
  Store store(X509_STORE_new());
  const QByteArray path = caFile.toLocal8Bit();
  if (!store || X509_STORE_load_file(store.get(), path.constData()) != 1)
    return nullptr;
  return store;
}

// The host check is part of the verification, so a name or address the
// certificate does not carry fails it like a bad signature does.
bool SetExpectedHost(X509_STORE_CTX *ctx, const QString &host) {
  X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  const QByteArray name = host.toUtf8();
  // Refused (0) unless the text is an IPv4 or IPv6 address.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1)
    return true;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1;
}

} // namespace

bool ChainTrustedByCAFile(const QList<QByteArray> &chainDer, const QString &caFile,
                          const QString &host) {
  if (caFile.isEmpty() || chainDer.isEmpty() || host.isEmpty())
    return false;
  Store store = AuthoritiesOf(caFile);
  Cert leaf = FromDer(chainDer.first());
  Certs intermediates(sk_X509_new_null());
  if (!store || !leaf || !intermediates)
    return false;
  for (qsizetype i = 1; i < chainDer.size(); ++i) {
    Cert cert = FromDer(chainDer.at(i));
    if (!cert || sk_X509_push(intermediates.get(), cert.get()) == 0)
      return false;
    cert.release(); // owned by the stack now
  }
  StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), intermediates.get()) != 1 ||
      !SetExpectedHost(ctx.get(), host))
    return false;
  return X509_verify_cert(ctx.get()) == 1;
}

} // namespace qvqt
