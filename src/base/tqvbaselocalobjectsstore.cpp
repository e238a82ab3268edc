/*
 * Tells whether the disk that holds a folder is short of space.
 */
#include "base/tqvbaselocalobjectsstore.h"

#include <sys/statvfs.h>

TQVBaseLocalObjectsStore::~TQVBaseLocalObjectsStore() = default;

bool TQVBaseLocalObjectsStore::CheckDiskFreeSpaceIsLimited() {
  return DiskFreeSpaceIsLimited(DataPath(), SystemDiskFreeBytes);
}

// An empty path or a failed query answers false, so an unknown amount of space never counts as
// low.
bool DiskFreeSpaceIsLimited(const QString &APath, const TDiskFreeQuery &AQuery) {
  const QString path = APath.trimmed();
  if (path.isEmpty())
    return false;
  const std::optional<int64_t> freeBytes = AQuery(path);
  return freeBytes.has_value() && *freeBytes < LowDiskFreeBytes;
}

std::optional<int64_t> SystemDiskFreeBytes(const QString &APath) {
  struct statvfs info {};
  if (statvfs(APath.toLocal8Bit().constData(), &info) != 0)
    return std::nullopt;
  // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 bytes give 4096000.
  // Both are widened first, so the product is made in 64 bits.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}
