// Attachments opened in other programs, and taking their changes back.
//
// Opening an attachment writes a plain copy (mode 0600, so never
// executable) into the account's cache folder, C/<local id>/<name>, the name
// passed through SafePathName, and hands it to the desktop's opener.  The
// folder of the attachment's own id keeps the copies of two attachments
// apart even when their names are equal or differ only in case, and no
// global id is needed.  The copy is watched; when the other
// program has saved it, its bytes replace the attachment's file, and the
// attachment and its note are marked changed and stored, so the next sync
// uploads the new file.
//
// Every opened attachment has one record, found by the attachment's local
// id (and by the copy's path for the watcher's events): the copy's path, a
// copy of the attachment
// record (its note is named by local id and looked up when needed, never
// kept as a pointer) and the MD5 of the bytes the attachment last had.  A
// record moves through these states on the UI thread:
//
//            change event                       timer, copy busy or moving
//   Idle ----------------------> Armed ---------------------------+
//    ^                            |  ^ change event: restart timer  |
//    |                            |  +------------------------------+
//    |   timer, copy settled      v      (next wait doubles, at most 5 s)
//    +----------------- Check: read copy, MD5
//                         same MD5      -> Idle (nothing changed: no write)
//                         other MD5     -> write back, MD5 := new -> Idle
//                         unreadable    -> Idle (nothing written or marked)
//
// "Settled" means: no process has the copy open for writing, and its size
// and modification time are those seen when the timer was armed.  A program
// that writes in pieces is therefore never read half-way; a save through a
// scratch file and a rename is seen through the rename event.  Merely
// opening an attachment (our own copy write raises events too) never marks
// it changed, because its MD5 is unchanged.  Opening it again rewrites the
// copy from the attachment, unless the copy holds edits not yet taken back:
// then the copy is opened as it is and looked at again.
//
// A write-back goes through a checked-out access: the new content reaches
// the attachment's file only as one complete file (the container writer
// replaces it in one step), or not at all.
//
// The cache folder (with its sub-folders) is watched from the first opening
// on, for file name and write changes; events arrive on the UI thread.
//
// Copies hold the content of the user's notes, so none outlives its reason:
// RemoveCopy drops the record and the copy's folder when the attachment is
// deleted, RemoveNoteCopies when its note is, and RemoveAllCopies at sign-out
// (the stores are being torn down then: a change still waiting for its timer
// is not taken back).  A copy that another
// program still holds open is left alone then, and RemoveLeftoverCopies
// removes it at the next start of the store.  The destructor stops the
// watcher first, so no event reaches a freed record.
#pragma once

#include "base/files/filesystemwatcher.h"
#include "base/model/qvbase_classtype.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TQVLocalAttachStore;

struct TAttachFileMonitorRecord {
  QString FileName;
  TRT_Attach FileAttach;      // a copy; FileAttach.Note stays nullptr
  int32_t NoteID = 0;         // the owning note, looked up at write-back
  uint32_t ProcessHandle = 0; // the desktop's opener gives no process: 0
  uint32_t ProcessId = 0;
  QByteArray ContentMD5; // MD5 of the attachment's bytes as last known
  std::unique_ptr<QTimer> Timer;
  int64_t ArmedSize = -1;
  QDateTime ArmedModified;
  int RetryInterval = 0;
};
using PAttachFileMonitorRecord = TAttachFileMonitorRecord *;

class TAttachFileMonitor {
public:
  static constexpr int SettleInterval = 300;    // ms after the last change
  static constexpr int MaxRetryInterval = 5000; // ms between looks at a busy copy

  using TShellOpener = std::function<bool(const QString &APath)>;

  explicit TAttachFileMonitor(TQVLocalAttachStore *AStore);
  ~TAttachFileMonitor();
  TAttachFileMonitor(const TAttachFileMonitor &) = delete;
  TAttachFileMonitor &operator=(const TAttachFileMonitor &) = delete;

  // Writes the copy into ACacheFolder, opens it and watches it; false when
  // any step failed (nothing is watched then).
  bool OpenAttach(const TRT_Attach &Attach, const QString &ACacheFolder,
                  const TShellOpener &AOpener);

  // The watcher's handler: a copy modified, created or renamed (either name)
  // may have been saved; every other event is ignored.
  void DoFileChange(TFileOperation FileOperation, const QString &FileName1,
                    const QString &FileName2);
  // Something may have changed the file AFileName; copies not opened here
  // are ignored.
  void NotifyFileChanged(const QString &AFileName);

  // Removes the copy of the attachment and forgets it.
  void RemoveCopy(int32_t AttachID);
  // Removes the copies of every attachment of the note.
  void RemoveNoteCopies(int32_t NoteID);
  // Removes every copy and forgets it.
  void RemoveAllCopies();
  // Removes the copy folders found in ACacheFolder that no program holds;
  // for the start of a store, when no record exists.
  static void RemoveLeftoverCopies(const QString &ACacheFolder);

  // The copy's path for the attachment (empty when not opened here).
  QString CopyFileName(int32_t AttachID) const;
  // Write-backs done so far, and looks taken at changed copies.
  int WriteBackCount() const { return fWriteBackCount; }
  int CheckCount() const { return fCheckCount; }
  // True while a change of the copy waits to be checked.
  bool IsPending(const QString &AFileName) const;

private:
  static QString CopyPathFor(const TRT_Attach &Attach, const QString &ACacheFolder);
  PAttachFileMonitorRecord FindRecord(const QString &AFileName) const;
  PAttachFileMonitorRecord FindRecord(int32_t AttachID) const;
  void RemoveRecords(const std::function<bool(const TAttachFileMonitorRecord &)> &AWhich);
  PAttachFileMonitorRecord AddRecord(const TRT_Attach &Attach, const QString &ACopy,
                                     const QByteArray &AContentMD5);
  bool HoldsChangesNotTakenBack(const TAttachFileMonitorRecord &ARecord) const;
  void Arm(TAttachFileMonitorRecord &ARecord, int AInterval);
  void CheckRecord(TAttachFileMonitorRecord &ARecord);
  bool IsSettled(const TAttachFileMonitorRecord &ARecord) const;
  void UpdateMonitorAttachFile(TAttachFileMonitorRecord &ARecord, const QByteArray &AData);
  void StoreChanges(TAttachFileMonitorRecord &ARecord);
  void EnsureWatcher(const QString &ACacheFolder);
  void Log(const QString &AMsg, bool AIsLogOnRelease);

  TQVLocalAttachStore *fStore;
  std::unique_ptr<TFileSystemWatcher> fFileWatcher;
  std::vector<std::unique_ptr<TAttachFileMonitorRecord>> fRecords;
  int fWriteBackCount = 0;
  int fCheckCount = 0;
};
