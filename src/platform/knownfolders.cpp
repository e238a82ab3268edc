/*
 * Looks up the user's base folders through QStandardPaths and makes the two private ones on
 * demand. privateTemp() and runtime() build a path and pass it to ensurePrivateDir(), which makes
 * the missing levels and then checks the last one, so the caller gets a checked folder or an empty
 * string. Nothing is remembered, so each call repeats the checks.
 */
#include "platform/knownfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qvplatform {

namespace {

QString writable(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

bool isOwnedPrivateFolder(const QByteArray &path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(path.constData(), &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // The mask takes in the setuid, setgid and sticky bits, so 01700 is set back to 0700 too.
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
    return false;
  return true;
}

} // namespace

QString KnownFolders::documents() {
  const QString docs = writable(QStandardPaths::DocumentsLocation);
  return docs.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : docs;
}

QString KnownFolders::configHome() {
  return writable(QStandardPaths::GenericConfigLocation);
}

QString KnownFolders::dataHome() {
  return writable(QStandardPaths::GenericDataLocation);
}

QString KnownFolders::cacheHome() {
  return writable(QStandardPaths::GenericCacheLocation);
}

QString KnownFolders::privateTemp() {
  const QString path = QDir::tempPath() + QStringLiteral("/quivet-") + QString::number(::geteuid());
  return ensurePrivateDir(path) ? path : QString();
}

QString KnownFolders::runtime() {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  QString path;
  if (!xdg.isEmpty()) {
    path = QFile::decodeName(xdg) + QStringLiteral("/quivet");
  } else {
    const QString cache = cacheHome();
    if (cache.isEmpty())
      return QString();
    path = cache + QStringLiteral("/quivet/run");
  }
  return ensurePrivateDir(path) ? path : QString();
}

bool KnownFolders::ensurePrivateDir(const QString &path) {
  // cleanPath drops a trailing slash, with which lstat would follow a link after all.
  const QString clean = QDir::cleanPath(path);
  return makeFolders(clean) && isOwnedPrivateFolder(QFile::encodeName(clean));
}

bool KnownFolders::makeFolders(const QString &path) {
  if (path.isEmpty())
    return false;
  const QString clean = QDir::cleanPath(path);
  struct stat st {};
  const QByteArray native = QFile::encodeName(clean);
  if (::stat(native.constData(), &st) == 0)
    return S_ISDIR(st.st_mode);
  // The recursion stops at the first level that exists: for /a/b/c with only /a there, b is made
  // before c.
  const QString parent = QFileInfo(clean).path();
  if (parent != clean && !makeFolders(parent))
    return false;
  // EEXIST can mean that another process made the level since the first stat; the last stat
  // decides whether it is a folder.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace qvplatform
