/*
 * Asks statvfs about the file system behind a path and turns its block count into bytes that fit a
 * qint64.
 */
#include "platform/diskspace.h"

#include <QFile>

#include <limits>
#include <sys/statvfs.h>

namespace qvplatform {

std::optional<qint64> DiskSpace::freeBytes(const QString &path) {
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
    return std::nullopt;
  // Two 64-bit factors can overflow 64 bits, so the product is formed in 128 and capped.
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(st.f_bavail) * static_cast<unsigned __int128>(st.f_frsize);
  const auto max = static_cast<unsigned __int128>(std::numeric_limits<qint64>::max());
  return static_cast<qint64>(bytes > max ? max : bytes);
}

} // namespace qvplatform
