#include "oladdin/cmailclipper.h"

#include "oladdin/qvmailhost.h"

#include "base/files/quivet_pathname.h"
#include "exchange/quivet_mailexchangefile.h"
#include "platform/filewriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Room for " (NNN)" within a file-name component of 255 bytes.
constexpr int kNameMaxChars = 120;

QString ShortenedName(const QString &AName) {
  if (AName.size() <= kNameMaxChars)
    return AName;
  const QString suffix = QFileInfo(AName).suffix().left(20);
  const QString base = AName.left(kNameMaxChars - suffix.size() - 1);
  return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

} // namespace

QString UniqueAttachmentName(const QString &AName, const QStringList &AUsed) {
  const QString name = SafePathName(ShortenedName(AName));
  const QFileInfo info(name);
  const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
  const QString suffix = info.completeBaseName().isEmpty() ? QString() : info.suffix();
  QString candidate = name;
  for (int n = 2; AUsed.contains(candidate, Qt::CaseInsensitive); ++n)
    candidate = QStringLiteral("%1 (%2)%3")
                    .arg(base)
                    .arg(n)
                    .arg(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
  return candidate;
}

QStringList CMailClipper::SaveAttachments(const QString &AFolder) {
  QStringList used{kMailExchangeFileName};
  QStringList saved;
  for (IQVMailAttachment *attachment : fMailItem->Attachments()) {
    const QString name = UniqueAttachmentName(attachment->FileName(), used);
    used << name;
    if (attachment->SaveAsFile(AFolder + name) && QFileInfo(AFolder + name).isFile()) {
      saved << name;
      continue;
    }
    QFile::remove(AFolder + name);
    fSkipped << attachment->FileName();
  }
  return saved;
}

QString CMailClipper::SaveToNewFolder(QString &AError) {
  fSkipped.clear();
  const QString folder = NewMailExchangeFolder(AError);
  if (folder.isEmpty())
    return {};
  const TMailExchangeData data{fMailItem->ConversationTopic(), fMailItem->HTMLBody(),
                               SaveAttachments(folder)};
  const QString path = folder + kMailExchangeFileName;
  if (qvplatform::WriteFileAtomically(path, WriteMailExchangeXml(data),
                                      qvplatform::OwnerOnlyPermissions, &AError))
    return path;
  QDir(folder).removeRecursively();
  return {};
}
