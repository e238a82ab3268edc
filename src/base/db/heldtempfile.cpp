// Held temporary files; the locking rule is described in heldtempfile.h.
#include "base/db/heldtempfile.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A remover that got the lock first may have unlinked the name (invariant 3).
bool StillLinked(int AFd) {
  struct stat st {};
  return ::fstat(AFd, &st) == 0 && st.st_nlink > 0;
}

} // namespace

int CreateHeldTempFile(QByteArray &ATemplate, int ASuffixLength) {
  const QByteArray pattern = ATemplate;
  for (;;) {
    ATemplate = pattern;
    const int fd = ::mkostemps(ATemplate.data(), ASuffixLength, O_CLOEXEC);
    if (fd < 0)
      return -1;
    int rc;
    do
      rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc == 0 && StillLinked(fd))
      return fd;
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
      ::unlink(ATemplate.constData());
      errno = err;
      return -1;
    }
  }
}

bool RemoveUnheldFile(const QString &AFile, const QString &AWithIt) {
  const QByteArray name = QFile::encodeName(AFile);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  bool removed = false;
  // Invariant 2: only under the lock, and only the file that was opened.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (!AWithIt.isEmpty())
      ::unlink(QFile::encodeName(AWithIt).constData());
    removed = ::unlink(name.constData()) == 0;
  }
  ::close(fd);
  return removed;
}

int RemoveUnheldFiles(const QString &AFolder, const QRegularExpression &AName) {
  int removed = 0;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (AName.match(it.fileName()).hasMatch() && RemoveUnheldFile(it.filePath()))
      ++removed;
  }
  return removed;
}
