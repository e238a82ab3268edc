#include "platform/namedmutex.h"

#include "platform/knownfolders.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qvplatform {

namespace {

bool isPlainMutexName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString systemError(const QString &what) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

NamedMutex::NamedMutex(QString name) : m_name(std::move(name)) {}

NamedMutex::~NamedMutex() {
  release();
}

NamedMutex::Result NamedMutex::tryAcquire() {
  if (isHeld())
    return Result::Acquired;
  if (!isPlainMutexName(m_name)) {
    m_error = QStringLiteral("invalid mutex name \"%1\"").arg(m_name);
    return Result::Failed;
  }
  const QString folder = KnownFolders::runtime();
  if (folder.isEmpty()) {
    m_error = QStringLiteral("no private runtime folder");
    return Result::Failed;
  }
  const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + m_name + ".lock");
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_error = systemError(QStringLiteral("cannot open the lock file"));
    return Result::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    m_error = busy ? QStringLiteral("held by another process")
                   : systemError(QStringLiteral("cannot lock"));
    ::close(fd);
    return busy ? Result::HeldElsewhere : Result::Failed;
  }
  m_fd = fd;
  return Result::Acquired;
}

void NamedMutex::release() {
  if (!isHeld())
    return;
  ::close(m_fd); // closing the only descriptor drops the lock
  m_fd = -1;
}

} // namespace qvplatform
