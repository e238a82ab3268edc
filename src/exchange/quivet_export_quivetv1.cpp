// The own-file exporter; see quivet_export_quivetv1.h.
#include "exchange/quivet_export_quivetv1.h"

#include "exchange/sfds.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvnotecontentfiles.h"

#include <QBuffer>
#include <QFileInfo>

#include <exception>

namespace {

// Reads the data file through in fixed blocks (memory stays bounded for any
// attachment), so every check of the container runs; raises when one fails.
void ReadThrough(TQVDataReaderStream &AReader) {
  QByteArray block(sfds::CopyBlockSize, Qt::Uninitialized);
  bool sound = AReader.EnsureInitialized();
  for (std::int64_t got = 1; sound && got > 0;) {
    got = AReader.Read(block.data(), block.size());
    sound = got >= 0;
  }
  if (!sound)
    throw ESFDSException(AReader.fileName() + QStringLiteral(": ") +
                         QVDataFileErrorText(AReader.error()));
}

// The attachments that are not marked deleted, in list order.
std::vector<PRT_Attach> LiveAttachs(const TAttachNodeList &AList) {
  std::vector<PRT_Attach> attachs;
  for (PRT_AttachNode node = AList.FirstAttach; node; node = node->NextSibling) {
    if (node->Attach && !node->Attach->LocalInfo.IsDeleted)
      attachs.push_back(node->Attach);
  }
  return attachs;
}

QString NoteSection(PRT_Note ANote) {
  const TNoteQVRemoteInfo &info = ANote->RemoteInfo;
  QString ini = QStringLiteral("[note]\r\n");
  ini += IniLine(QStringLiteral("id"), QString::number(ANote->BaseObj.ObjMemID));
  ini += IniLine(QStringLiteral("name"), info.NoteTitle);
  ini += IniLine(QStringLiteral("rid"), info.QuivetRemoteID);
  ini += IniLine(QStringLiteral("rver"), info.QuivetRemoteVersion);
  ini += IniLine(QStringLiteral("tags"), info.Tags);
  if (info.IsEncrypted) {
    ini += IniLine(QStringLiteral("encrypt"), QStringLiteral("1"));
    ini += IniLine(QStringLiteral("pwd"), info.Password);
    ini += IniLine(QStringLiteral("pwdhint"), info.PasswordHint);
  }
  if (ANote->NoteCategory)
    ini += IniLine(QStringLiteral("category"), ANote->NoteCategory->RemoteInfo.CategoryName);
  return ini;
}

// The note's dates (milliseconds since 1970 UTC, so that they mean the same
// time in any zone) and source address, at the end of its section: a reader
// that does not know them passes them by.
QString NoteOrigin(PRT_Note ANote) {
  const TNoteQVRemoteInfo &info = ANote->RemoteInfo;
  QString ini;
  if (info.CreatedTime != 0)
    ini += IniLine(QStringLiteral("created"), QString::number(DateTimeToUnixMs(info.CreatedTime)));
  if (info.UpdatedTime != 0)
    ini += IniLine(QStringLiteral("updated"), QString::number(DateTimeToUnixMs(info.UpdatedTime)));
  if (!info.SourceUrl.isEmpty())
    ini += IniLine(QStringLiteral("source"), info.SourceUrl);
  return ini;
}

QString AttachSection(int AIndex, PRT_Attach AAttach, const QString &AEntryName) {
  const TAttachQVRemoteInfo &info = AAttach->RemoteInfo;
  QString ini = QStringLiteral("[attach%1]\r\n").arg(AIndex);
  ini += IniLine(QStringLiteral("id"), QString::number(AAttach->BaseObj.ObjMemID));
  ini += IniLine(QStringLiteral("name"), info.AttachName);
  ini += IniLine(QStringLiteral("rid"), info.QuivetRemoteID);
  ini += IniLine(QStringLiteral("size"), QString::number(info.RemoteSize));
  ini += IniLine(QStringLiteral("rver"), info.QuivetRemoteVersion);
  if (info.AttachType == attEmbedded)
    ini += IniLine(QStringLiteral("embed"), QStringLiteral("1"));
  if (!AEntryName.isEmpty())
    ini += IniLine(QStringLiteral("file"), AEntryName);
  // The id the note's body links the attachment by, last in its section: the
  // importer gives the copy a new one and links the copied body to it.
  if (!AAttach->Global_ID.isEmpty())
    ini += IniLine(QStringLiteral("gi"), AAttach->Global_ID);
  return ini;
}

// Begins and ends with the same quote character, as an ini reader takes a
// quoted value to be.
bool IsQuoted(const QString &AValue) {
  return AValue.size() >= 2 && (AValue.front() == u'"' || AValue.front() == u'\'') &&
         AValue.back() == AValue.front();
}

} // namespace

QString IniLine(const QString &AKey, const QString &AValue) {
  QString value = AValue;
  value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // An ini reader drops blanks at a value's ends and one pair of quotes
  // around it; such a value goes in quotes of its own, which the reader
  // takes off again, so a title such as "Plan" or a blank-led one comes back
  // as it was.
  if (value != value.trimmed() || IsQuoted(value))
    value = QLatin1Char('"') + value + QLatin1Char('"');
  return AKey + QLatin1Char('=') + value + QStringLiteral("\r\n");
}

TQVExportFile_QuivetV1::TQVExportFile_QuivetV1(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVBaseExportFile(App, AUser) {}

TQVExportFile_QuivetV1::~TQVExportFile_QuivetV1() = default;

void TQVExportFile_QuivetV1::EndRun() {
  fInRun = false;
  EndRead();
}

void TQVExportFile_QuivetV1::BeginRead() {
  if (fDB->TransactionOpen())
    return;
  // Without it every query still runs, taking the lock itself.
  if (!fDB->BeginTransaction())
    return;
  fReadSince = std::chrono::steady_clock::now();
  fReadHeldBytes = 0;
}

void TQVExportFile_QuivetV1::EndRead() {
  if (fDB && fDB->TransactionOpen() && !fDB->Commit())
    fDB->Rollback();
}

void TQVExportFile_QuivetV1::AfterNote() {
  if (!fInRun || std::uncaught_exceptions() > 0 ||
      std::chrono::steady_clock::now() - fReadSince >= ReadHoldTime)
    EndRead();
}

// Stores a data file as entry AEntry, byte for byte, once it read through
// sound; false when there is no such file.  One open serves the check and
// the copy.
bool TQVExportFile_QuivetV1::StoreDataFile(TSFDSFileWriter &AWriter, const QString &ADiskFile,
                                           const QString &AEntry) {
  TQVDataReaderStream reader(ADiskFile);
  if (reader.EnsureInitialized()) {
    fReadHeldBytes += reader.ActualSize();
    if (fReadHeldBytes > ReadHoldMaxFileBytes)
      EndRead();
  }
  ReadThrough(reader);
  if (reader.error() == TQVDataFileError::Missing)
    return false;
  AWriter.WriteHandle(reader.handle(), AEntry, true);
  return true;
}

bool TQVExportFile_QuivetV1::ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder,
                                          const QString &AStem, const QString &AExt) {
  TQVBaseLocalObjectsStore *store = Store();
  if (!ANote || AStem.isEmpty() || !store || !store->Notes() || !store->Attachs())
    return false;
  TSFDSFileWriter writer(AFolder, AStem, AExt);
  TAttachNodeList list;
  list.Note = ANote;
  struct ListGuard {
    TAttachNodeList &List;
    ~ListGuard() { ClearAttachNodeList(List, true); }
  } guard{list};
  if (!fDB)
    fDB = store->OpenObjectsDB();
  struct ReadGuard {
    TQVExportFile_QuivetV1 &Exporter;
    ~ReadGuard() { Exporter.AfterNote(); }
  } readGuard{*this};
  if (fDB)
    BeginRead();
  store->Attachs()->LoadNoteValidAttachs(ANote, &list, fDB.get());

  QString ini = NoteSection(ANote);
  // The editor's pending body is newer than the saved one.
  const QString noteFile = NewestNoteBodyFile(store->DataPath(), ANote->BaseObj.ObjMemID);
  if (!noteFile.isEmpty())
    StoreDataFile(writer, noteFile, QStringLiteral("note"));
  QString sections;
  int count = 0;
  for (PRT_Attach attach : LiveAttachs(list)) {
    const QString file = store->Attachs()->GetAttachLocalUrl(attach);
    const QString name = QFileInfo(file).fileName();
    const bool stored = !file.isEmpty() && StoreDataFile(writer, file, name);
    sections += AttachSection(++count, attach, stored ? name : QString());
  }
  if (count > 0)
    ini += IniLine(QStringLiteral("attachs"), QString::number(count));
  ini += NoteOrigin(ANote);
  QByteArray iniBytes = (ini + sections).toUtf8();
  QBuffer iniStream(&iniBytes);
  iniStream.open(QIODevice::ReadOnly);
  writer.WriteStream(&iniStream, QStringLiteral("note.ini"), true);
  writer.Close();
  return true;
}
