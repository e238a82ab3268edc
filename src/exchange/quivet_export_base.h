// The exporter base: one note to one file.
//
// An exporter is made by the export thread for one task and writes each
// note of it to the file name the thread chose (quivet_export.h).  It runs
// on that thread while the user may have the same note open, so it releases
// a note's body only when it loaded that body itself.  The files it writes
// appear whole or not at all (written beside the target and renamed over
// it), so a failure never leaves half a file under the chosen name.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QByteArray>
#include <QString>

class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseLocalObjectsStore;

class TQVBaseExportFile {
public:
  TQVBaseExportFile(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVBaseExportFile() = default;
  TQVBaseExportFile(const TQVBaseExportFile &) = delete;
  TQVBaseExportFile &operator=(const TQVBaseExportFile &) = delete;

  // The extension of the files, without a dot.
  QString DefFileExt() { return GetDefFileExt(); }
  // Writes ANote to AFileName; true when the file was written.  May raise
  // (the export thread counts the note as failed then).
  virtual bool DoExportNote(PRT_Note /*ANote*/, const QString & /*AFileName*/) { return false; }
  // A task's notes are exported between BeginRun and EndRun.  Inside a run
  // an exporter may keep what it reads with from one note to the next, for a
  // short while; outside one every note stands alone, and after EndRun the
  // exporter holds nothing that another connection could wait for.
  virtual void BeginRun() {}
  virtual void EndRun() {}

protected:
  virtual QString GetDefFileExt() { return {}; }
  TQVBaseLocalObjectsStore *Store() const;
  // The note's HTML: copied from the loaded body, or loaded, copied and
  // released again.  False when the note has no readable body.
  bool CopyNoteHtml(PRT_Note ANote, QString &AHtml);
  // AText as UTF-8 after a byte-order mark, written whole to AFileName.
  static bool WriteUtf8WithBom(const QString &AFileName, const QString &AText);

  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};

// The text without the characters a file name may not hold (#0..#31 and
// " * / : < > ? \ |).
QString RemoveInvalidFileNameChars(const QString &AText);

// The name of the file of a note whose title leaves no name, as the note
// list shows such a note.
extern const QString UntitledExportName; // "未命名笔记"
