#include "base/store/tqvnotecontentfiles.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/files/quivet_utils.h"
#include "base/settings/quivet_folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>

#include <unistd.h>

namespace {

thread_local TNoteBodyDraft *tDraft = nullptr;
thread_local TKnownNoteChecksum *tKnownChecksum = nullptr;

// An empty body is stored as one blank.
QString StoredText(const QString &AText) {
  return AText.isEmpty() ? QStringLiteral(" ") : AText;
}

// The UTF-16LE bytes of AStored, not copied: AStored outlives them, and a
// writer copies what it keeps of what it is given.
QByteArray BodyBytes(const QString &AStored) {
  return QByteArray::fromRawData(reinterpret_cast<const char *>(AStored.utf16()),
                                 static_cast<qsizetype>(AStored.size()) * 2);
}

QString BodyFile(const QString &ADataPath, int32_t ANoteID, const char *AExtension,
                 TBodyFolder AFolder) {
  if (ADataPath.isEmpty())
    return {};
  // Built in place: a save makes two of these and an import saves
  // hundreds of thousands of notes.
  QString path;
  path.reserve(ADataPath.size() + 32);
  path += ADataPath;
  path += u"Notes/";
  path += TQVBaseAppPath::ObjectShardFolder(ANoteID);
  if (AFolder == TBodyFolder::Make)
    ForceDataFolders(path);
  path += QString::number(ANoteID);
  path += QLatin1String(AExtension);
  return path;
}

bool NameExists(const QString &AFileName) {
  return QFileInfo(AFileName).exists() || QFileInfo(AFileName).isSymLink();
}

} // namespace

QString NoteBodyFile(const QString &ADataPath, int32_t ANoteID, TBodyFolder AFolder) {
  return BodyFile(ADataPath, ANoteID, ".db", AFolder);
}

QString NotePendingBodyFile(const QString &ADataPath, int32_t ANoteID, TBodyFolder AFolder) {
  return BodyFile(ADataPath, ANoteID, ".up", AFolder);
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
  result.Encrypted = file.header.HeaderData.EncryptFlag != 0;
  return result;
}

QString NewestNoteBodyFile(const QString &ADataPath, int32_t ANoteID) {
  const QString pending = NotePendingBodyFile(ADataPath, ANoteID);
  if (!pending.isEmpty() && QFileInfo::exists(pending))
    return pending;
  return NoteBodyFile(ADataPath, ANoteID);
}

TNoteBodyRead ReadNoteBody(const QString &ADataPath, int32_t ANoteID) {
  return ReadNoteBodyFile(NewestNoteBodyFile(ADataPath, ANoteID));
}

bool WriteNoteBodyFile(const QString &AFileName, const QString &AText, bool AEncrypted,
                       QString *AError) {
  if (tDraft && tDraft->Takes(AFileName, AText, AEncrypted))
    return tDraft->Finish(AError);
  const QString stored = StoredText(AText);
  return QVWriteDataFile(AFileName, QV_DATATYPE_NOTE, BodyBytes(stored), AEncrypted ? 1 : 0,
                         AError);
}

TNoteBodyDraft::TNoteBodyDraft(const QString &AFileName, const QString &AText, bool AEncrypted)
    : fFileName(AFileName), fText(AText), fEncrypted(AEncrypted),
      fChecksum(AText, StringMD5Hex(AText)),
      fWriter(std::make_unique<TQVDataWriterStream>(QV_DATATYPE_NOTE, AFileName)), fOuter(tDraft) {
  fWriter->Header()->HeaderData.EncryptFlag = AEncrypted ? 1 : 0;
  // A write that fails here fails the save that takes the draft, as the
  // same write made there would.  The body is compressed to its end here,
  // so that the save only publishes it.
  const QString stored = StoredText(AText);
  if (fWriter->Write(BodyBytes(stored)))
    fWriter->EndContent();
  tDraft = this;
}

TNoteBodyDraft::~TNoteBodyDraft() {
  tDraft = fOuter;
}

bool TNoteBodyDraft::Takes(const QString &AFileName, const QString &AText, bool AEncrypted) const {
  return fWriter && AEncrypted == fEncrypted && AFileName == fFileName &&
         StoredText(AText) == StoredText(fText);
}

bool TNoteBodyDraft::Finish(QString *AError) {
  const bool ok = fWriter->Finish();
  if (!ok && AError)
    *AError = fWriter->errorText();
  fWriter.reset();
  return ok;
}

QString NoteTextChecksum(const QString &AText) {
  for (const TKnownNoteChecksum *known = tKnownChecksum; known; known = known->fOuter)
    if (AText == known->fText)
      return known->fChecksum;
  return StringMD5Hex(AText);
}

TKnownNoteChecksum::TKnownNoteChecksum(const QString &AText, const QString &AChecksum)
    : fText(AText), fChecksum(AChecksum), fOuter(tKnownChecksum) {
  if (!fChecksum.isEmpty())
    tKnownChecksum = this;
}

TKnownNoteChecksum::~TKnownNoteChecksum() {
  if (tKnownChecksum == this)
    tKnownChecksum = fOuter;
}

// unlink(2) removes a symbolic link itself; one call settles the usual case
// of a name that is not there, and none is needed for a name the batch open
// here knows absent (a bulk writer's new notes).
bool RemoveNoteBodyFile(const QString &AFileName) {
  if (AFileName.isEmpty())
    return true;
  const QByteArray name = QFile::encodeName(AFileName);
  TQVDataFileBatch *batch = TQVDataFileBatch::Current();
  if (batch && batch->KnownAbsent(name))
    return true;
  if (::unlink(name.constData()) == 0 || errno == ENOENT)
    return true;
  return !NameExists(AFileName);
}
