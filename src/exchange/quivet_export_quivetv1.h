// The own-file exporter: one note as a container (sfds.h) holding, in
// this order, the note's data file as entry "note" (when it exists), one
// entry per attachment file named by its file-name part, and "note.ini":
//
//   [note]     id, name, rid, rver, tags; for an encrypted note encrypt=1,
//              pwd and pwdhint; category (when it has one); attachs=N when
//              N > 0 attachments are described
//   [attachN]  id, name, rid, size, rver, embed=1 for an embedded picture,
//              file (the entry name, only when the file exists)
//
// note.ini is ini text as the system's profile writer makes it: lines end
// with CR LF, UTF-8 (the system code page here).  A value never spans a
// line: line breaks in a title or a name become blanks, so a note's own
// text cannot add keys to its description.  Attachments marked deleted are
// left out.  A note whose data file or attachment file is damaged is not
// exported: the exporter reports it (raises), the thread counts it failed,
// and no file is left under the chosen name.
#pragma once

#include "exchange/quivet_export_base.h"

#include <memory>

class TSQLite3Database;

class TQVExportFile_QuivetV1 : public TQVBaseExportFile {
public:
  TQVExportFile_QuivetV1(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TQVExportFile_QuivetV1() override;
  bool DoExportNote(PRT_Note ANote, const QString &AFileName) override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("quivet"); }

private:
  // One connection of the exporting thread for all its notes' attachment
  // lists (opening the database per note cost more than the note's file).
  std::unique_ptr<TSQLite3Database> fDB;
};

// One ini line "key=value" with CR LF; line breaks in the value become blanks.
QString IniLine(const QString &AKey, const QString &AValue);
