// The attachment store of one account.
//
// Attachments are rows of the Attachments table of the account's database
// and one container file each (data type 259, the attachment's bytes as
// content).  Unlike notes they are not all held in memory: a caller loads
// the attachments of one note into a node list, owns those records and gives
// them back with FreeAttach.
//
// Files of the attachment with local id N (D = the account folder, B = the
// bucket folder of N, see quivet_folders.h):
//   D Files/B N.db        the attachment (each folder has one spelling: the
//                         older layout's "data/Files" is not looked up)
//   D Thumbs/B N.bmp      the thumbnail of an image attachment
//   D Caches/N/           copies opened in other programs, removed with the
//                         attachment or its note, at sign-out (Finalize) or,
//                         when a program still held one, at the next start
//                         (tattachfilemonitor.h)
//
// Invariants:
//   1. A local id is never handed out twice, not even after its row was
//      deleted and the program restarted: the highest id ever deleted is kept
//      as the "Attachments" high-water mark (quivet_storedb.h), raised on the
//      delete's connection, and new ids continue above it and above every
//      stored row (checked once per load, EnsureIdFloor).  While neither can
//      be read (the database does not open) no new attachment is made at
//      all, so an existing attachment's file is never overwritten by a
//      newcomer.  A thumbnail is deleted with its attachment.
//   2. A row is deleted only after its file is gone; a file that cannot be
//      deleted keeps the row.
//   3. A note is marked as having an attachment (IsHasEmbedAttach and the
//      fixed category Category_HasAttach) only for a file attachment
//      (attAttachment), never for an embedded picture, and under the category
//      store's lock, because sync threads load attachments while the UI
//      thread walks the category lists.
//   4. An attachment's file is read and written only through a checked-out
//      access.  A damaged or missing file is reported for that attachment
//      alone (ReadAttachData's message names it; SaveAttachToFile,
//      SaveAttachIntoFolder and the thumbnail fail, the target left as it was); nothing else is
//      affected.
//
// Connections: ADB is the caller's open connection, or null, in which case an
// operation opens its own through the objects store and closes it.
// SaveChanges writes a list in one transaction.  SQL failures are silent:
// the record stays as it was.  The store's own locks guard only its table of
// stream devices and the one-time id check; ids come from an atomic counter.
//
// Streams: the QIODevice slots wrap the container reader and writer of the
// access (tattachstreamdevice.h); a device lives until its Close or the
// check-in.  A writer's new content replaces the file only when it is
// closed; FinishAttachWriter says whether it did.  A closed writer always
// leaves a file, even when it was given no bytes: an empty file is an
// attachment too, and one without a file could never be opened, saved or
// uploaded.  A writer dropped at the check-in without a close leaves the old
// file.
#pragma once

#include "base/model/tqvbaselocalattachstore.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QIODevice;
class TAttachFileMonitor;
class TQVDataReaderStream;
class TQVDataWriterStream;
class TSQLite3Database;
class TSQLite3Statement;

// An attachment named like a picture file makes its note a note with a
// picture (the picture filter).
bool AttachNameLooksLikePicture(const QString &AName);

class TQVLocalAttachStore : public TQVBaseLocalAttachStore {
public:
  TQVLocalAttachStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore);
  ~TQVLocalAttachStore() override;

  // Removes the opened copies, stops watching them and stops the thumbnail
  // threads; the owner calls it at sign-out, before it deletes the store.
  void Finalize();

  QString SelectAttachSQL() override;
  void AttachStatToAttach(PRT_Attach Attach, TSQLite3Statement &AStat) override;
  // nullptr when a new id is needed and none can be handed out safely.
  PRT_Attach NewAttach(PRT_Note ANote, TDataChangeMode ADataMode, int32_t ALocalID) override;
  void SaveChange(TSQLite3Database *ADB, PRT_Attach Attach) override;
  void SaveAttachDownloaded(TSQLite3Database *ADB, int32_t AttachID) override;
  void UpdateAttachQuivetRemoteVersion(TSQLite3Database *ADB, int32_t AttachID,
                                       const QString &AQuivetRemoteVersion) override;
  // False when the attachment's file is missing or damaged, or the target
  // cannot be written; the target is replaced only by the whole content,
  // and a link under its name is replaced, never written through.
  bool SaveAttachToFile(PRT_Attach Attach, const QString &ASaveFileName) override;
  // The same file as a new one of AFolder, never replacing one: the name
  // made one path component, and when it is taken "base (2).ext", ...
  QString SaveAttachIntoFolder(PRT_Attach Attach, TWriteFolder &AFolder) override;
  void SaveChanges(TSQLite3Database *ADB, PAttachNodeList AttachNodeList) override;
  QString GetAttachLocalUrl(PRT_Attach Attach) override;
  QString GetAttachLocalUrl(int32_t AttachID) override;
  QString GetAttachThumbLocalUrl(int32_t AttachID) override;
  bool CreateThumbForImageAttach(PRT_Attach Attach) override;
  PAttachFileAccess CheckOutAttachFileAccess(PRT_Attach Attach) override;
  PAttachFileAccess CheckOutAttachFileAccess(int32_t AttachID) override;
  void CheckInAttachFileAccess(PAttachFileAccess &AttachAccess) override;
  // The devices stay valid until the matching Close or the check-in.
  QIODevice *OpenAttachReader(PAttachFileAccess AttachAccess) override;
  QIODevice *OpenAttachWriter(PAttachFileAccess AttachAccess) override;
  void CloseAttachReader(PAttachFileAccess AttachAccess) override;
  void CloseAttachWriter(PAttachFileAccess AttachAccess) override;
  void LoadNoteValidAttachs(PRT_Note ANote, PAttachNodeList AttachList,
                            TSQLite3Database *ADB = nullptr) override;
  PRT_Attach GetAttachByID(TSQLite3Database *ADB, PRT_Note ANote, int32_t AID) override;
  void ShellOpenAttach(PRT_Attach Attach) override;
  void RemoveOpenedNoteCopies(int32_t NoteID) override;
  // Each row as its own delete would (invariant 2: a file that cannot be
  // deleted keeps its row).
  void RemoveNoteAttachs(TSQLite3Database &ADB, int32_t NoteID) override;
  // Clears and frees the record and clears the caller's pointer.
  void FreeAttach(PAttachNodeList AttachNodeList, PRT_Attach &Attach) override;
  QString TempPath() override;

  void SetLocalMaxID(int32_t AValue) override;

  // The container streams themselves (nullptr as the slots above).
  TQVDataReaderStream *OpenAttachReaderStream(PAttachFileAccess AttachAccess);
  TQVDataWriterStream *OpenAttachWriterStream(PAttachFileAccess AttachAccess);
  // Completes the writer: true when the attachment's file now holds the new
  // content, no bytes included; false (the old file kept) otherwise.  The
  // writer is freed.
  bool FinishAttachWriter(PAttachFileAccess AttachAccess);

  // The whole content of an attachment; false with a message naming the
  // attachment when its file is missing or damaged.
  bool ReadAttachData(int32_t AttachID, QByteArray &AData, QString *AError = nullptr);
  // ReadAttachData for a save: false, the message logged, when Attach is
  // null or its file cannot be read.
  bool ReadAttachToSave(PRT_Attach Attach, QByteArray &AData);
  // Writes AData to AFileName (mode 0600) through a temporary file that
  // replaces it only when complete.
  static bool SaveBytesToFile(const QByteArray &AData, const QString &AFileName);
  // Replaces the attachment's file with AData as one step.
  bool WriteAttachData(int32_t AttachID, const QByteArray &AData, QString *AError = nullptr);

  // Changes only the columns a write-back touches (SyncOperation, Size,
  // IsDataChanged) of an attachment in chgUpdate.
  void SaveUpdateChange(TSQLite3Database *ADB, PRT_Attach Attach);

  // The program that opens a copy (default: the desktop's opener); tests set
  // their own.  It answers whether the copy was handed over.
  using TShellOpener = std::function<bool(const QString &APath)>;
  void SetShellOpener(TShellOpener AOpener);
  // Watches the copies opened in other programs; nullptr before the first.
  TAttachFileMonitor *FileMonitor() const { return fFileMonitor.get(); }

private:
  struct TAccessDevices {
    std::unique_ptr<QIODevice> Reader;
    std::unique_ptr<QIODevice> Writer;
  };

  QString AttachFileName(int32_t AttachID, bool ACreateFolder);
  QString DataFolder();
  bool DeleteAttachFileAccess(PRT_Attach Attach);
  PRT_Attach LoadAttachByID(TSQLite3Database *ADB, PRT_Note ANote, int32_t AID);
  void InsertAttach(TSQLite3Database &ADB, PRT_Attach Attach);
  void UpdateAttach(TSQLite3Database &ADB, PRT_Attach Attach);
  void DeleteAttachRow(TSQLite3Database &ADB, PRT_Attach Attach);
  bool EnsureIdFloor();
  int32_t ReadIdFloor(TSQLite3Database &ADB);
  void MarkNoteHasFileAttach(PRT_Attach Attach);
  // The device over AStream in the access's ASlot, made on first use; null
  // when there is no stream.
  template <class TStream>
  QIODevice *KeepDevice(PAttachFileAccess AttachAccess, TStream *AStream,
                        std::unique_ptr<QIODevice> TAccessDevices::*ASlot);
  void DropDevices(PAttachFileAccess AttachAccess, bool AReader, bool AWriter);
  void WithDB(TSQLite3Database *ADB, const std::function<void(TSQLite3Database &)> &AWork);
  TAttachFileMonitor &EnsureFileMonitor();
  void QVLogError(const QString &AMsg);
  // Steps an update; a failure keeps the row as it was and is logged.
  void LogUnlessDone(TSQLite3Statement &AStat, int32_t AttachID);

  std::mutex fDevicesLock;
  std::map<PAttachFileAccess, TAccessDevices> fDevices;
  std::atomic<bool> fIdFloorChecked{false};
  std::mutex fIdFloorLock;
  bool fIsDoForceTempPath = false;
  TShellOpener fShellOpener;
  std::unique_ptr<TAttachFileMonitor> fFileMonitor;
};
