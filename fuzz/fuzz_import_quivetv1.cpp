// The own file's importer on a real store, in two modes chosen by the first
// byte.  An input that begins with '.' (as the container's magic does) is
// the file as it lies on disk.  Any other input describes a note, its
// fields split at NUL bytes: title, tags, created and updated dates (as
// text), source address, further note.ini text, body, then a name, an embed
// flag and the bytes of each attachment; the file is made from them with
// the writers the client uses (the body and attachment data files, the ini
// lines, the container), so that note.ini and the entries behind the
// container's digest are reached.  Checks: a file makes its note or the
// import says why not; a described note comes with the title and tags it
// was given; a note made goes out as an own file and comes back with the
// same name, tags and body.
#include "fuzzaccount.h"
#include "fuzzenv.h"

#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import_quivetv1.h"
#include "exchange/sfds.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/store/tqvlocalnotestore.h"
#include "base/store/tqvnotecontentfiles.h"

#include <QFile>
#include <QList>

#include <optional>

namespace {

// What a described note should come back with.
struct TDescribed {
  QString Title;
  QString Tags;
  bool Exact = false; // no further ini text could have changed them
};

// A value as an ini line carries it: line breaks become blanks.
QString OnOneLine(QString AText) {
  return AText.replace(u'\r', u' ').replace(u'\n', u' ');
}

QString Text(const QList<QByteArray> &AFields, qsizetype AIndex) {
  return QString::fromUtf8(AFields.value(AIndex));
}

// Adds attachment AIndex (from 1) of the fields at AFirst; its ini section.
QString AddAttachment(TSFDSFileWriter &AWriter, const QList<QByteArray> &AFields, qsizetype AFirst,
                      int AIndex) {
  const QString name = Text(AFields, AFirst);
  const QByteArray &bytes = AFields[AFirst + 2];
  const QString entry = QStringLiteral("file%1").arg(AIndex);
  const QString disk = qvfuzz::PrivateFolder() + entry;
  QFile::remove(disk);
  if (!QVWriteDataFile(disk, QV_DATATYPE_ATTACHMENT, bytes) ||
      AWriter.WriteFile(disk, entry, true) != sfds::sfdsOK)
    qvfuzz::Finding("an attachment's data file cannot be written");
  QString ini = QStringLiteral("[attach%1]\r\n").arg(AIndex);
  ini += IniLine(QStringLiteral("id"), QString::number(AIndex));
  ini += IniLine(QStringLiteral("name"), name);
  ini += IniLine(QStringLiteral("size"), QString::number(bytes.size()));
  if (AFields[AFirst + 1] == "1")
    ini += IniLine(QStringLiteral("embed"), QStringLiteral("1"));
  ini += IniLine(QStringLiteral("file"), entry);
  return ini;
}

// Writes the own file the fields describe to APath.
TDescribed WriteDescribed(const QByteArray &AInput, const QString &APath) {
  const QList<QByteArray> fields = AInput.split('\0');
  const QString body = Text(fields, 6);
  QString ini = QStringLiteral("[note]\r\n");
  ini += IniLine(QStringLiteral("name"), Text(fields, 0));
  ini += IniLine(QStringLiteral("tags"), Text(fields, 1));
  QString attachments;
  QFile::remove(APath);
  TSFDSFileWriter writer(APath);
  if (!body.isEmpty()) {
    const QString disk = qvfuzz::PrivateFolder() + QStringLiteral("body");
    QFile::remove(disk);
    QString error;
    if (!WriteNoteBodyFile(disk, body, false, &error) ||
        writer.WriteFile(disk, QStringLiteral("note"), true) != sfds::sfdsOK)
      qvfuzz::Finding("the body's data file cannot be written");
  }
  int count = 0;
  for (qsizetype i = 7; i + 2 < fields.size() && count < 8; i += 3)
    attachments += AddAttachment(writer, fields, i, ++count);
  if (count > 0)
    ini += IniLine(QStringLiteral("attachs"), QString::number(count));
  ini += IniLine(QStringLiteral("created"), Text(fields, 2));
  ini += IniLine(QStringLiteral("updated"), Text(fields, 3));
  ini += IniLine(QStringLiteral("source"), Text(fields, 4));
  ini += Text(fields, 5) + QStringLiteral("\r\n") + attachments;
  const QByteArray iniBytes = ini.toUtf8();
  writer.OpenStream(QStringLiteral("note.ini"));
  writer.Write(iniBytes.constData(), iniBytes.size());
  writer.Close();
  return {OnOneLine(Text(fields, 0)), OnOneLine(Text(fields, 1)), fields.value(5).isEmpty()};
}

// The newest note of the store: the one an import just made.
PRT_Note Newest(qvfuzz::TFuzzAccount &AAccount) {
  PRT_Note newest = nullptr;
  for (int32_t i = 0; i < AAccount.Notes().GetNoteCount(); ++i) {
    PRT_Note note = AAccount.Notes().GetNote(i);
    if (!newest || note->BaseObj.ObjMemID > newest->BaseObj.ObjMemID)
      newest = note;
  }
  return newest;
}

QByteArray BodyBytes(qvfuzz::TFuzzAccount &AAccount, PRT_Note ANote) {
  QFile file(AAccount.Notes().GetNoteLocalUrl(ANote));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Imports AFile; the note made, or nullptr (ASaid tells whether an error
// was given).
PRT_Note Import(qvfuzz::TFuzzAccount &AAccount, const QString &AFile, bool &ASaid) {
  TQVImportFile_QuivetV1 importer(AAccount.App(), nullptr, AAccount.User(), AFile,
                                  AAccount.Category());
  int made = 0;
  importer.SetOnNote([&] { ++made; });
  importer.DoImportFile(nullptr, AFile, nullptr);
  ASaid = !importer.ErrorMessage().isEmpty();
  return made > 0 ? Newest(AAccount) : nullptr;
}

// The note goes out as an own file and comes back the same.
void CheckExportedAgain(qvfuzz::TFuzzAccount &AAccount, const QString &AFile, PRT_Note ANote) {
  const QString again = AFile + QStringLiteral(".again.quivet");
  QFile::remove(again);
  try {
    if (!TQVExportFile_QuivetV1(AAccount.App(), AAccount.User()).DoExportNote(ANote, again))
      qvfuzz::Finding("an imported note cannot be exported again");
  } catch (const ESFDSException &) {
    // An attachment the file held in another form than the store's is
    // refused by the export, which says so.
    return;
  }
  bool said = false;
  const PRT_Note back = Import(AAccount, again, said);
  if (!back || back == ANote)
    qvfuzz::Finding("an exported note does not come back");
  if (back->RemoteInfo.NoteTitle != ANote->RemoteInfo.NoteTitle ||
      back->RemoteInfo.Tags != ANote->RemoteInfo.Tags ||
      BodyBytes(AAccount, back) != BodyBytes(AAccount, ANote))
    qvfuzz::Finding("a note comes back changed from its own file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qvfuzz::TFuzzAccount account;
  const QByteArray input = qvfuzz::Bytes(data, size);
  const bool onDisk = input.startsWith('.');
  const QString file = account.Begin(QStringLiteral("in.quivet"), onDisk ? input : QByteArray());
  std::optional<TDescribed> described;
  try {
    if (!onDisk)
      described = WriteDescribed(input, file);
  } catch (const ESFDSException &) {
    qvfuzz::Finding("the container writer refused a described note");
  }
  bool said = false;
  const PRT_Note note = Import(account, file, said);
  if (!note && !said)
    qvfuzz::Finding("a file made no note and the import said nothing");
  if (note && described && described->Exact &&
      (note->RemoteInfo.NoteTitle != described->Title || note->RemoteInfo.Tags != described->Tags))
    qvfuzz::Finding("a described note comes with another title or tags");
  if (note)
    CheckExportedAgain(account, file, note);
  account.End();
  return 0;
}
