// The checksums of the note service's snapshot (see contentchecksum.h).
#include "contentchecksum.h"

#include <QCryptographicHash>
#include <QIODevice>

namespace noteservice {

// The digest is 16 bytes, so the text is 32 characters long, for no bytes at all too.
QString bytesChecksum(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

std::optional<QString> deviceChecksum(QIODevice &device) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  // The device is hashed as it is read, so a large attachment is not held in memory whole.
  if (!hash.addData(&device))
    return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

QString bodyChecksum(const QString &body) {
  return bytesChecksum(body.toUtf8());
}

} // namespace noteservice
