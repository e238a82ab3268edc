// The own-file importer: a container written by the own-file exporter
// (quivet_export_quivetv1.h) becomes a new note of the account in the
// import's category, with its attachments.
//
// Order, so that a bad file makes no note:
//   1. the container is opened (its table checked, sfds.h);
//   2. "note.ini" is extracted to "import/import.ini" under the account's
//      folder (entry digest checked) and read; a missing or damaged one ends
//      the import here;
//   3. the "note" entry, when present, is extracted beside it and read
//      through as a note data file: a damaged body ends the import here;
//   4. only then is the note made: title, tags, encrypted flag and hint
//      from [note] (id, rid, rver, pwd and category are not taken: the note
//      is new here), its body file moved into place, and one attachment
//      record per [attachN] up to "attachs" (at most MaxImportAttachs), each
//      filled from its entry, its local size that of the content extracted; a
//      damaged or missing entry loses only that file, and the import's
//      message says so;
//   5. the copies get ids of their own, and the body's links to the
//      originals' ids ("gi", else "rid" of each [attachN]) are turned to
//      them, so that its pictures are the copies'.
// Names from the file pass the path sanitiser before they become attachment
// names.
#pragma once

#include "exchange/quivet_import_base.h"

#include <QHash>

class TSFDSFileReader;
namespace qvplatform {
class ProfileFile;
}

class TQVImportFile_QuivetV1 : public TQVBaseImportFile {
public:
  static constexpr int32_t MaxImportAttachs = 10000;

  using TQVBaseImportFile::TQVBaseImportFile;
  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;

private:
  void ImportContainer(const QString &AFileName);
  PRT_Attach ReadAttach(TSFDSFileReader &AReader, const qvplatform::ProfileFile &AIni,
                        PRT_Note ANote, int32_t AIndex);
  void LinkBodyToCopies(PRT_Note ANote, const QHash<QString, QString> &ANewIds);
};
