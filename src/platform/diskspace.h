// Free space of the file system that holds a path, as the Windows code asks
// GetDiskFreeSpaceEx: the bytes an unprivileged user may still write.
#pragma once

#include <QString>

#include <optional>

namespace qvplatform {

class DiskSpace {
public:
  // Bytes available to this user on the file system of `path`; nothing
  // when the path does not exist or the file system cannot be asked.
  static std::optional<qint64> freeBytes(const QString &path);
};

} // namespace qvplatform
