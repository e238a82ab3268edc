// The socket path of a window class; rules in ipcruntimedir.h.
#include "platform/ipcruntimedir.h"

#include "platform/knownfolders.h"

namespace qvplatform {

namespace {

// Builds a socket path in two guarded steps: the class name must pass the character test before
// the folder is looked up, and a failure of either gives an empty string.
bool isPlainClassName(const QString &name) {
  // Refusing a leading dot keeps "." and ".." out, which would name folders instead of a socket.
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

QString ipcSocketPath(const QString &className) {
  if (!isPlainClassName(className))
    return {};
  const QString dir = KnownFolders::runtime();
  if (dir.isEmpty())
    return {};
  return dir.endsWith(QLatin1Char('/')) ? dir + className : dir + QLatin1Char('/') + className;
}

} // namespace qvplatform
