/*
 * Maps a mutex name to a lock file in the private runtime folder and leaves the locking to
 * FolderLock. tryAcquire() checks the name and the folder before it touches the lock, and reports
 * an unopenable lock file as Failed.
 */
#include "platform/namedmutex.h"

#include "platform/knownfolders.h"

#include <utility>

namespace qvplatform {

namespace {

// The name becomes part of a path, so a slash could lead out of the runtime folder.
bool isPlainMutexName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

NamedMutex::NamedMutex(QString name) : m_name(std::move(name)) {}

NamedMutex::Result NamedMutex::tryAcquire() {
  // Repeated calls by the holder are not counted: one release() gives the mutex up.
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
  const FolderLock::Result result = m_lock.tryAcquire(folder, m_name + QStringLiteral(".lock"));
  m_error = m_lock.errorString();
  switch (result) {
  case FolderLock::Result::Acquired:
    return Result::Acquired;
  case FolderLock::Result::HeldElsewhere:
    return Result::HeldElsewhere;
  case FolderLock::Result::Unopenable:
  case FolderLock::Result::Failed:
    break;
  }
  return Result::Failed;
}

void NamedMutex::release() {
  m_lock.release();
}

} // namespace qvplatform
