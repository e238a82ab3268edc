// Whether a server certificate the browser refused is trusted after all
// through the client's own extra certificate authorities.
//
// The client's HTTP session trusts the system's authorities plus the CA file
// of its settings (the local note service signs its certificate with an
// authority of its own).  The page engine knows only the system's, so it
// raises an "authority invalid" error for exactly those servers.  The page
// accepts such an error only when the presented chain verifies, with every
// check on (signatures, dates, purpose) and the host name matched, against
// the authorities of that CA file alone; everything else stays refused.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvqt {

// True when chainDer (DER certificates, the server's own first, then any
// intermediates it sent) verifies against the PEM authorities in caFile for
// host, at the current time.  An empty caFile, an unreadable file, an empty
// chain or any verification failure gives false.
bool ChainTrustedByCAFile(const QList<QByteArray> &chainDer, const QString &caFile,
                          const QString &host);

} // namespace qvqt
