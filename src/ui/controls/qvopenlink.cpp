// Opening outside texts; see qvopenlink.h.
#include "ui/controls/qvopenlink.h"

#include "base/files/quivet_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Reduces a text from outside to a web address with a host or to an existing file inside the
// account folder, and opens only that result. An empty string means refusal all the way up, and
// OpenUntrustedLink then returns false without opening anything.
QString WebAddress(const QUrl &AUrl) {
  const QString scheme = AUrl.scheme().toLower();
  if ((scheme != u"http" && scheme != u"https") || AUrl.host().isEmpty())
    return {};
  return AUrl.toString(QUrl::FullyEncoded);
}

QString AccountFile(const QString &APath, const QString &AAccountFolder) {
  const QString folder = QFileInfo(AAccountFolder).canonicalFilePath();
  const QFileInfo file(APath);
  const QString path = file.canonicalFilePath();
  // Canonical paths have links and ".." resolved and are empty for missing files. The added slash
  // keeps "/data/acc2/x" from matching the folder "/data/acc".
  if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + u'/'))
    return {};
  if (!file.isFile() || file.isExecutable() ||
      file.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0)
    return {};
  return path;
}

} // namespace

QString UntrustedLinkTarget(const QString &AText, const QString &AAccountFolder) {
  const QString text = AText.trimmed();
  if (text.isEmpty())
    return {};
  // Tested before URL parsing: a bare path has no scheme, so WebAddress would refuse it.
  if (QDir::isAbsolutePath(text))
    return AccountFile(text, AAccountFolder);
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid())
    return {};
  if (url.isLocalFile())
    return AccountFile(url.toLocalFile(), AAccountFolder);
  return WebAddress(url);
}

bool OpenUntrustedLink(const QString &AText, const QString &AAccountFolder,
                       const TLinkOpener &AOpener) {
  const QString target = UntrustedLinkTarget(AText, AAccountFolder);
  if (target.isEmpty())
    return false;
  if (AOpener)
    AOpener(target);
  else
    ShellOpen(target);
  return true;
}
