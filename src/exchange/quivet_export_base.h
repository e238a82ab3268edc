// The exporter base: one note to one file.
//
// An exporter is made by the export thread for one task and writes each
// note of it into the task's folder under the name the thread chose
// (quivet_export.h).  It runs on that thread while the user may have the
// same note open, so it releases a note's body only when it loaded that
// body itself.  Every exporter makes its file through the export folder
// (writefolder.h): the file is whole before it takes a name, it never
// replaces a file nor goes where a link leads, and a taken name moves on
// to the next free numbered one.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QByteArray>
#include <QString>

class TWriteFolder;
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
  // Writes ANote into AFolder as AStem + AExt, or under the first free
  // numbered name; true when the file was written.  May raise (the export
  // thread counts the note as failed then).
  virtual bool ExportNoteTo(PRT_Note /*ANote*/, TWriteFolder & /*AFolder*/,
                            const QString & /*AStem*/, const QString & /*AExt*/) {
    return false;
  }
  // The same into AFileName's folder, opened for this one file, with
  // AFileName's name.
  bool DoExportNote(PRT_Note ANote, const QString &AFileName);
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
  // AText as UTF-8 after a byte-order mark, as a new file of AFolder.
  static bool WriteUtf8WithBom(TWriteFolder &AFolder, const QString &AStem, const QString &AExt,
                               const QString &AText);

  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};

// The text without the characters a file name may not hold (#0..#31 and
// " * / : < > ? \ |).
QString RemoveInvalidFileNameChars(const QString &AText);

// The name of the file of a note whose title leaves no name, as the note
// list shows such a note.
extern const QString UntitledExportName; // "未命名笔记"
