/*
 * Cleans single path components and joins them to folders by string work alone; the file system is
 * not asked. IsSafePathName compares a name with its sanitised form, so the check and the repair
 * cannot drift apart.
 */
#include "base/files/quivet_pathname.h"

namespace {

bool isForbiddenChar(QChar c) {
  return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool isDotName(const QString &name) {
  return name == u"." || name == u"..";
}

} // namespace

QString SafePathName(const QString &name) {
  if (name.isEmpty())
    return QStringLiteral("_");
  if (isDotName(name))
    return QString(name.size(), u'_');
  QString safe = name;
  for (QChar &c : safe) {
    if (isForbiddenChar(c))
      c = u'_';
  }
  return safe;
}

bool IsSafePathName(const QString &name) {
  return SafePathName(name) == name;
}

QString IncludeTrailingSlash(const QString &path) {
  if (path.isEmpty())
    return path;
  QString result = path;
  // Stopping at one character keeps the root: "//" shrinks to "/", which gets no second slash.
  while (result.size() > 1 && result.endsWith(u'/'))
    result.chop(1);
  if (result != u"/")
    result += u'/';
  return result;
}

QString JoinPath(const QString &folder, const QString &name) {
  return IncludeTrailingSlash(folder) + SafePathName(name);
}
