// The checksums of the note service's snapshot, in one place for the
// service and for the tools that compare a client's account with it
// (tools/qvaccount): an attachment's checksum is the MD5 of its bytes, a
// note body's the MD5 of its UTF-8 text, both as lower-case hex.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace noteservice {

QString bytesChecksum(const QByteArray &bytes);
// The checksum of everything left in the device; nothing when a read fails.
std::optional<QString> deviceChecksum(QIODevice &device);
QString bodyChecksum(const QString &body);

} // namespace noteservice
