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
// text cannot add keys to its description; a value with blanks or a pair
// of quotes at its ends is quoted, so that it reads back whole.
// Attachments marked deleted are left out.  A note whose data file or
// attachment file is damaged is not exported: the exporter reports it
// (raises), the thread counts it failed, and no file is left under the
// chosen name.
//
// Reading the attachment lists.  Every query on its own takes and drops the
// database's shared lock (with the journal check and page read that go with
// it), which cost more than the query.  Inside a run the exporter therefore
// keeps one read transaction open across notes, so the lock is taken once
// per ReadHoldTime.  The database uses a rollback journal: while the lock is
// held no writer can commit, so every list read is as current as a query of
// its own would be, and a writer waits at most about ReadHoldTime plus one
// small note.  The transaction ends after the note in which ReadHoldTime ran
// out, before a data file is copied that would bring the bytes copied under
// it over ReadHoldMaxFileBytes, when a note fails, at EndRun, and outside a
// run after every note: nothing is held while the thread does anything but
// export small notes.
#pragma once

#include "exchange/quivet_export_base.h"

#include <chrono>
#include <cstdint>
#include <memory>

class TSQLite3Database;
class TSFDSFileWriter;

class TQVExportFile_QuivetV1 : public TQVBaseExportFile {
public:
  TQVExportFile_QuivetV1(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TQVExportFile_QuivetV1() override;
  bool ExportNoteTo(PRT_Note ANote, TWriteFolder &AFolder, const QString &AStem,
                    const QString &AExt) override;
  void BeginRun() override { fInRun = true; }
  void EndRun() override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("quivet"); }

private:
  static constexpr std::chrono::milliseconds ReadHoldTime{10};
  static constexpr std::int64_t ReadHoldMaxFileBytes = 256 * 1024;

  void BeginRead();
  void EndRead();
  // Ends the read transaction unless the run may keep it a while longer.
  void AfterNote();
  bool StoreDataFile(TSFDSFileWriter &AWriter, const QString &ADiskFile, const QString &AEntry);

  // One connection of the exporting thread for all its notes' attachment
  // lists (opening the database per note cost more than the note's file).
  std::unique_ptr<TSQLite3Database> fDB;
  bool fInRun = false;
  std::chrono::steady_clock::time_point fReadSince;
  std::int64_t fReadHeldBytes = 0;
};

// One ini line "key=value" with CR LF; line breaks in the value become
// blanks, and a value that an ini reader would cut (blanks or a pair of
// quotes at its ends) is put in quotes.
QString IniLine(const QString &AKey, const QString &AValue);
