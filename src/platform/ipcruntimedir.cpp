// The per-user socket folder; rules in ipcruntimedir.h.
#include "platform/ipcruntimedir.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray baseFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/'))
    return runtime + "/quivet";
  return "/tmp/quivet-" + QByteArray::number(getuid());
}

bool makePrivateFolder(const QByteArray &path) {
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    qWarning("ipc: cannot create %s: %s", path.constData(), strerror(errno));
    return false;
  }
  struct stat st {};
  if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    qWarning("ipc: %s is not a folder of this user", path.constData());
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) {
    qWarning("ipc: cannot restrict %s: %s", path.constData(), strerror(errno));
    return false;
  }
  return true;
}

bool isPlainName(const QString &name) {
  if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.')))
    return false;
  for (const QChar c : name) {
    const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                    (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                    (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                    c == QLatin1Char('_') || c == QLatin1Char('-');
    if (!ok)
      return false;
  }
  return true;
}

} // namespace

QString ipcRuntimeDir() {
  const QByteArray path = baseFolder();
  if (!makePrivateFolder(path))
    return {};
  return QString::fromLocal8Bit(path) + QLatin1Char('/');
}

QString ipcSocketPath(const QString &className) {
  if (!isPlainName(className))
    return {};
  const QString dir = ipcRuntimeDir();
  return dir.isEmpty() ? QString() : dir + className;
}
