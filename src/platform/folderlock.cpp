// An exclusive lock on a folder; design in folderlock.h.
#include "platform/folderlock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qvplatform {

namespace {

QString systemError(const QString &AWhat, int AErrno) {
  return AWhat + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(AErrno));
}

// 0, or the errno of the refusal.
int lockWholeFile(int AFd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0; // to the end, however long the file grows
  if (::fcntl(AFd, F_OFD_SETLK, &lock) == 0)
    return 0;
  // EINVAL is the answer of a kernel that does not know the command. Other errors, a conflicting
  // lock among them, are final and go to the caller.
  if (errno != EINVAL)
    return errno;
  lock.l_pid = 0;
  return ::fcntl(AFd, F_SETLK, &lock) == 0 ? 0 : errno;
}

} // namespace

FolderLock::~FolderLock() {
  release();
}

FolderLock::Result FolderLock::tryAcquire(const QString &AFolder, const QString &AName) {
  // A repeated call keeps the lock already held and does not look at AFolder or AName.
  if (isHeld())
    return Result::Acquired;
  const QByteArray path = QFile::encodeName(AFolder + QLatin1Char('/') + AName);
  // A write lock needs a descriptor open for writing, hence O_RDWR. O_NOFOLLOW makes the open fail
  // when the name is a symbolic link.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_error =
        systemError(QStringLiteral("cannot open the lock file ") + QFile::decodeName(path), errno);
    return Result::Unopenable;
  }
  const int refused = lockWholeFile(fd);
  // The errno comes back as a value, so the close() here cannot overwrite it before it is
  // examined.
  if (refused != 0) {
    ::close(fd);
    // POSIX allows either code for a lock that conflicts with another holder.
    const bool busy = refused == EAGAIN || refused == EACCES;
    m_error = busy ? QStringLiteral("held by another process")
                   : systemError(QStringLiteral("cannot lock ") + QFile::decodeName(path), refused);
    return busy ? Result::HeldElsewhere : Result::Failed;
  }
  m_fd = fd;
  m_error.clear();
  return Result::Acquired;
}

void FolderLock::release() {
  if (!isHeld())
    return;
  ::close(m_fd); // closing the only descriptor drops the lock
  // Marks the object free, so a later release() or the destructor does not close a number that may
  // by then belong to another file.
  m_fd = -1;
}

} // namespace qvplatform
