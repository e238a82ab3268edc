#include "platform/folderentries.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>

namespace qvplatform {

bool forEachFolderEntry(const QByteArray &AFolder, const std::function<void(const char *)> &AEach) {
  DIR *dir = ::opendir(AFolder.constData());
  if (!dir)
    return errno == ENOENT;
  errno = 0;
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      AEach(entry->d_name);
    // readdir tells its end from a failure only through errno, which the
    // call above may have set.
    errno = 0;
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  return complete;
}

} // namespace qvplatform
