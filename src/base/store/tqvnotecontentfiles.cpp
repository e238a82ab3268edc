#include "base/store/tqvnotecontentfiles.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/settings/quivet_folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace {

QString BodyFile(const QString &ADataPath, int32_t ANoteID, const char *AExtension) {
  if (ADataPath.isEmpty())
    return {};
  const QString folder =
      ADataPath + QStringLiteral("Notes/") + TQVBaseAppPath::ObjectShardFolder(ANoteID);
  ForceDataFolders(folder);
  return folder + QString::number(ANoteID) + QLatin1String(AExtension);
}

bool NameExists(const QString &AFileName) {
  return QFileInfo(AFileName).exists() || QFileInfo(AFileName).isSymLink();
}

} // namespace

QString NoteBodyFile(const QString &ADataPath, int32_t ANoteID) {
  return BodyFile(ADataPath, ANoteID, ".db");
}

QString NotePendingBodyFile(const QString &ADataPath, int32_t ANoteID) {
  return BodyFile(ADataPath, ANoteID, ".up");
}

TNoteBodyRead ReadNoteBodyFile(const QString &AFileName) {
  TNoteBodyRead result;
  result.FileName = AFileName;
  if (AFileName.isEmpty())
    return result;
  const TQVDataFileContent file = QVReadDataFile(AFileName);
  result.Exists = file.exists();
  if (!file.ok()) {
    result.Ok = false;
    result.Error = file.errorText.isEmpty() ? QVDataFileErrorText(file.error) : file.errorText;
    return result;
  }
  if (file.header.HeaderData.DataType != QV_DATATYPE_NOTE && result.Exists) {
    result.Ok = false;
    result.Error = QStringLiteral("the file is not a note body (data type %1)")
                       .arg(file.header.HeaderData.DataType);
    return result;
  }
  result.Text = QString::fromUtf16(reinterpret_cast<const char16_t *>(file.content.constData()),
                                   file.content.size() / 2);
  return result;
}

TNoteBodyRead ReadNoteBody(const QString &ADataPath, int32_t ANoteID) {
  const QString pending = NotePendingBodyFile(ADataPath, ANoteID);
  if (!pending.isEmpty() && QFileInfo::exists(pending))
    return ReadNoteBodyFile(pending);
  return ReadNoteBodyFile(NoteBodyFile(ADataPath, ANoteID));
}

bool WriteNoteBodyFile(const QString &AFileName, const QString &AText, bool AEncrypted,
                       QString *AError) {
  const QString text = AText.isEmpty() ? QStringLiteral(" ") : AText;
  const QByteArray bytes(reinterpret_cast<const char *>(text.utf16()),
                         static_cast<qsizetype>(text.size()) * 2);
  return QVWriteDataFile(AFileName, QV_DATATYPE_NOTE, bytes, AEncrypted ? 1 : 0, AError);
}

// unlink(2) removes a symbolic link itself; one call settles the usual case
// of a name that is not there.
bool RemoveNoteBodyFile(const QString &AFileName) {
  if (AFileName.isEmpty())
    return true;
  if (::unlink(QFile::encodeName(AFileName).constData()) == 0 || errno == ENOENT)
    return true;
  return !NameExists(AFileName);
}
