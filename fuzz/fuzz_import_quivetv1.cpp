// The own file's importer on a real store.  Checks: a file makes its note
// or the import says why not; a note it made goes out as an own file and
// comes back with the same name, tags and body.
#include "fuzzaccount.h"
#include "fuzzenv.h"

#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import_quivetv1.h"
#include "exchange/sfds.h"

#include "base/store/tqvlocalnotestore.h"

#include <QFile>

namespace {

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qvfuzz::TFuzzAccount account;
  const QString file = account.Begin(QStringLiteral("in.quivet"), qvfuzz::Bytes(data, size));
  bool said = false;
  const PRT_Note note = Import(account, file, said);
  if (!note) {
    if (!said)
      qvfuzz::Finding("a file made no note and the import said nothing");
    account.End();
    return 0;
  }
  const QString again = file + QStringLiteral(".again.quivet");
  QFile::remove(again);
  try {
    if (!TQVExportFile_QuivetV1(account.App(), account.User()).DoExportNote(note, again))
      qvfuzz::Finding("an imported note cannot be exported again");
  } catch (const ESFDSException &) {
    // An attachment the file held in another form than the store's is
    // refused by the export, which says so.
    account.End();
    return 0;
  }
  const PRT_Note back = Import(account, again, said);
  if (!back || back == note)
    qvfuzz::Finding("an exported note does not come back");
  if (back->RemoteInfo.NoteTitle != note->RemoteInfo.NoteTitle ||
      back->RemoteInfo.Tags != note->RemoteInfo.Tags ||
      BodyBytes(account, back) != BodyBytes(account, note))
    qvfuzz::Finding("a note comes back changed from its own file");
  account.End();
  return 0;
}
