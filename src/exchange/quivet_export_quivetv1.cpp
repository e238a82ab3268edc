// The own-file exporter; see quivet_export_quivetv1.h.
#include "exchange/quivet_export_quivetv1.h"

#include "exchange/sfds.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// True when the data file reads to its end with every check passing.
bool DataFileIsSound(const QString &AFileName, QString &AError) {
  TQVDataReaderStream reader(AFileName);
  QByteArray content;
  if (reader.ReadAll(content))
    return true;
  AError = AFileName + QStringLiteral(": ") + QVDataFileErrorText(reader.error());
  return false;
}

void StoreFileEntry(TSFDSFileWriter &AWriter, const QString &ADiskFile, const QString &AEntry) {
  QString error;
  if (!DataFileIsSound(ADiskFile, error))
    throw ESFDSException(error);
  AWriter.WriteFile(ADiskFile, AEntry, true);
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
  return ini;
}

} // namespace

QString IniLine(const QString &AKey, const QString &AValue) {
  QString value = AValue;
  value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return AKey + QLatin1Char('=') + value + QStringLiteral("\r\n");
}

bool TQVExportFile_QuivetV1::DoExportNote(PRT_Note ANote, const QString &AFileName) {
  TQVBaseLocalObjectsStore *store = Store();
  if (!ANote || AFileName.isEmpty() || !store || !store->Notes() || !store->Attachs())
    return false;
  TSFDSFileWriter writer(AFileName);
  TAttachNodeList list;
  list.Note = ANote;
  struct ListGuard {
    TAttachNodeList &List;
    ~ListGuard() { ClearAttachNodeList(List, true); }
  } guard{list};
  store->Attachs()->LoadNoteValidAttachs(ANote, &list);

  QString ini = NoteSection(ANote);
  const QString noteFile = store->Notes()->GetNoteLocalUrl(ANote);
  if (!noteFile.isEmpty() && QFileInfo(noteFile).isFile())
    StoreFileEntry(writer, noteFile, QStringLiteral("note"));
  QString sections;
  int count = 0;
  for (PRT_Attach attach : LiveAttachs(list)) {
    const QString file = store->Attachs()->GetAttachLocalUrl(attach);
    const bool exists = !file.isEmpty() && QFileInfo(file).isFile();
    const QString entry = exists ? QFileInfo(file).fileName() : QString();
    if (exists)
      StoreFileEntry(writer, file, entry);
    sections += AttachSection(++count, attach, entry);
  }
  if (count > 0)
    ini += IniLine(QStringLiteral("attachs"), QString::number(count));
  QByteArray iniBytes = (ini + sections).toUtf8();
  QBuffer iniStream(&iniBytes);
  iniStream.open(QIODevice::ReadOnly);
  writer.WriteStream(&iniStream, QStringLiteral("note.ini"), true);
  writer.Close();
  return true;
}
