// The importer base: one file into the account.
//
// The import thread makes one importer per file, calls DoImportFile once
// and frees it (quivet_import.h).  An importer reaches windows only through
// DoRefreshMainForm, which runs on the user-interface thread.  Nothing it
// reads from a file is trusted: names pass the one path sanitiser, sizes are
// bounded before anything is allocated, and a file that cannot be read
// whole gives ErrorMessage() and makes no note.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

class QIODevice;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseThread;
class TQVBaseLocalObjectsStore;

// Tells a person what was left out of an import (TQVBaseAppUIMgr::TellProblem,
// over the main window, centred on the screen while it is hidden).  On the
// user-interface thread.
void ShowImportProblem(TQVBaseApp *App, const QString &AMessage);

class TQVBaseImportFile {
public:
  TQVBaseImportFile(TQVBaseApp *App, TQVBaseThread *AThread, TQVBaseQuivetUser *AUser,
                    const QString &AFileName, PRT_Category ACategory);
  virtual ~TQVBaseImportFile() = default;
  TQVBaseImportFile(const TQVBaseImportFile &) = delete;
  TQVBaseImportFile &operator=(const TQVBaseImportFile &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  const QString &FileName() const { return fFileName; }
  PRT_Category Category() const { return fCategory; }
  void SetCategory(PRT_Category AValue) { fCategory = AValue; }
  // Why the file (or a note of it) was not imported; empty when all went in.
  const QString &ErrorMessage() const { return fErrorMessage; }
  // Runs for every note the importer makes.
  void SetOnNote(std::function<void()> AOnNote) { fOnNote = std::move(AOnNote); }

  // Sends the main window the category-tree and note-list refresh codes,
  // on the user-interface thread.
  virtual void DoRefreshMainForm();
  // Imports AFileName into ACategory; the number of notes made or updated.
  virtual int32_t DoImportFile(TQVBaseThread * /*AThread*/, const QString & /*AFileName*/,
                               PRT_Category /*ACategory*/) {
    return 0;
  }

protected:
  TQVBaseLocalObjectsStore *Store() const;
  // DoRefreshMainForm through the thread's synchronise call on a thread.
  void RefreshMainForm();
  // Counts a note made (SetOnNote).
  void NoteMade() {
    if (fOnNote)
      fOnNote();
  }
  // The thread was told to stop: an importer of many notes ends at the next.
  bool StopRequested() const;
  // Keeps the first error and writes every one to the account's log.
  void ReportError(const QString &ASource, const QString &AMessage);
  // The whole file, at most the account's attachment limit.  False when the
  // store has no notes or the file does not exist (both silently), or when
  // it is larger or cannot be read (said).
  bool ReadWholeFile(const QString &AFileName, const QString &ASource, QByteArray &ABytes);
  // The account's record lock.  A note is listed as soon as it is made, and
  // a lock of it reads and rewrites its body under this lock: the importer
  // makes a note and stores its body under it, so that nobody meets the note
  // without its body (a lock would fail) or writes between the two (a plain
  // body could land in a note locked meanwhile).
  std::unique_lock<std::recursive_mutex> LockRecords() const;
  // ANote's body becomes AHtml and the note goes into the importer's
  // category.  False, said, when the body is not stored.  Under LockRecords.
  bool StoreNoteBody(PRT_Note ANote, const QString &AHtml, const QString &ASource);
  // The address a note's body links its pictures under: the service's
  // files site, followed by "/" and the attachment's id.
  QString FilesSite() const;
  // The file APath, within the account's size limit, as an attachment of
  // ANote named after the file and added to AList; its record is saved.
  // nullptr, said, when it is over the limit, unreadable or not copied.
  PRT_Attach AttachFile(TAttachNodeList &AList, PRT_Note ANote, const QString &APath,
                        const QString &ASource);
  // The main window shows the note just stored, and it is counted
  // (NoteMade).  After the record lock is given back: the refresh waits for
  // the user-interface thread.
  void ShowStoredNote();

  TQVBaseApp *fApp;
  TQVBaseThread *fThread;
  TQVBaseQuivetUser *fUser;
  PRT_Category fCategory;
  QString fFileName;

private:
  QString fErrorMessage;
  std::function<void()> fOnNote;
};

// The largest attachment the account may import, in bytes: 25 MiB when its
// limit is 0, the limit in megabytes below 65565, else the limit in bytes,
// at most 65564 MiB.
int64_t MaxImportFileSize(int64_t AMaxFileSize);
// The message for a file over that limit.
QString FileSizeLimitMessage(int64_t AMaxFileSize);
// Copies ASource into the attachment's file through a checked-out access;
// the number of bytes written, or -1 when the copy failed or passed AMax
// bytes.  Every importer that makes attachments copies them so.
int64_t WriteAttachFile(TQVBaseLocalObjectsStore &AStore, PRT_Attach AAttach, QIODevice &ASource,
                        int64_t AMax);
