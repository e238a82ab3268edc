// The service's own certificate authority and server certificate.
//
// On first start the service makes, in its data folder:
//
//   ca.pem      the authority's certificate: what a client names in its
//               extra-CA setting to trust this service with checks on
//   ca.key      the authority's private key (mode 0600)
//   server.pem  the server certificate, signed by the authority, for the
//               names localhost, 127.0.0.1 and ::1
//   server.key  its private key (mode 0600)
//
// Later starts reuse them.  The server pair is made again from the kept
// authority when it is missing, unreadable, not signed by that authority or
// within a day of expiry, so a client's CA setting stays valid for the
// authority's ten years.  Keys are P-256; files are written to a temporary
// name and renamed into place.
#pragma once

#include <QString>

#include <optional>

namespace noteservice {

struct TlsFiles {
  QString caFile;
  QString certFile;
  QString keyFile;
};

// The four files of `dir`, made where needed; nothing and `error` set when
// they could not be read or made.
std::optional<TlsFiles> ensureTlsIdentity(const QString &dir, QString &error);

} // namespace noteservice
