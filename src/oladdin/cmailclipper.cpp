/*
 * Turns one mail into a folder holding its attachments and an XML file that describes it.
 * SaveToNewFolder drives the work: it makes the folder, lets SaveAttachments name and save each
 * attachment, and writes the XML last, so that it lists only files that exist. The names of failed
 * attachments collect in fSkipped until the next save.
 */
#include "oladdin/cmailclipper.h"

#include "oladdin/qvmailhost.h"

#include "base/files/quivet_pathname.h"
#include "exchange/quivet_mailexchangefile.h"
#include "platform/filewriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A file-name component holds 255 bytes; this leaves room for " (N)".
constexpr qsizetype kNameMaxBytes = 240;
constexpr qsizetype kSuffixMaxBytes = 20;

qsizetype EncodedLength(const QString &AName) {
  return QFile::encodeName(AName).size();
}

// The name as the file system will hold it: a text that does not encode
// (an unpaired surrogate) comes back as its replacement, so two names are
// the same text exactly when they are the same file.
QString FileSystemName(const QString &AName) {
  return QFile::decodeName(QFile::encodeName(AName));
}

// The longest start of AName, whole characters only, whose encoding fits
// AMaxBytes.
QString LeftByEncodedLength(const QString &AName, qsizetype AMaxBytes) {
  qsizetype bytes = 0;
  qsizetype end = 0;
  while (end < AName.size()) {
    // A surrogate pair is stepped over as one unit, since half of it cannot be encoded. With a
    // limit of 4 and characters of 3 bytes each, the sum goes 3, then 6, and only the first
    // character is kept.
    const qsizetype next = end + (AName[end].isHighSurrogate() && end + 1 < AName.size() ? 2 : 1);
    bytes += EncodedLength(AName.mid(end, next - end));
    if (bytes > AMaxBytes)
      break;
    end = next;
  }
  return AName.left(end);
}

QString ShortenedName(const QString &AName) {
  if (EncodedLength(AName) <= kNameMaxBytes)
    return AName;
  const QString suffix = LeftByEncodedLength(QFileInfo(AName).suffix(), kSuffixMaxBytes);
  // The 1 is for the dot. For 300 letters followed by ".pdf" the base gets 240 - 3 - 1 = 236
  // bytes, and the result is exactly 240.
  const QString base = LeftByEncodedLength(AName, kNameMaxBytes - EncodedLength(suffix) - 1);
  return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

} // namespace

QString UniqueAttachmentName(const QString &AName, const QStringList &AUsed) {
  const QString name = ShortenedName(SafePathName(FileSystemName(AName)));
  const QFileInfo info(name);
  // A name whose only dot comes first, such as ".profile", has an empty base name; it is then
  // numbered as a whole, giving ".profile (2)" and not " (2).profile".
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
  // Reserves the exchange file's name, so an attachment called the same is numbered instead of
  // being overwritten by the XML.
  QStringList used{kMailExchangeFileName};
  QStringList saved;
  for (IQVMailAttachment *attachment : fMailItem->Attachments()) {
    const QString name = UniqueAttachmentName(attachment->FileName(), used);
    used << name;
    if (attachment->SaveAsFile(AFolder + name) && QFileInfo(AFolder + name).isFile()) {
      saved << name;
      continue;
    }
    // Removes what a failed save may have left, so the folder holds no attachment that the XML
    // does not list.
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
  // Braced initialisers are evaluated in order, and SaveAttachments needs the folder made above.
  const TMailExchangeData data{fMailItem->ConversationTopic(), fMailItem->HTMLBody(),
                               SaveAttachments(folder)};
  const QString path = folder + kMailExchangeFileName;
  if (qvplatform::WriteFileAtomically(path, WriteMailExchangeXml(data),
                                      qvplatform::OwnerOnlyPermissions, &AError))
    return path;
  // Takes the attachments saved so far with it; the caller gets an empty path and could not find
  // them.
  QDir(folder).removeRecursively();
  return {};
}
