// Attachments opened in other programs and the write-back of their
// changes; design in tattachfilemonitor.h.
#include "base/store/tattachfilemonitor.h"

#include "base/bases/tqvbaseapp.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/tqvlocalattachstore.h"

#include "platform/filewriters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Hands copies of attachments to other programs and takes changed copies back into the store.
// Opening writes the copy and keeps a record of its path and of the MD5 of the content last
// exchanged with the store. A watcher event arms the record's timer; when it fires, a copy that
// has stopped changing and has another MD5 is written back, and the attachment and its note are
// saved in one transaction. The MD5 thus tells a user's edit from the monitor's own write.
// Removing records also deletes their folders, unless a program holds a file there.
QByteArray ContentMD5(const QByteArray &AData) {
  return QCryptographicHash::hash(AData, QCryptographicHash::Md5);
}

bool ReadWholeFile(const QString &AFileName, QByteArray &AData) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  AData = file.readAll();
  // readAll returns whatever it got before an error, so the error state is checked; a partly read
  // copy must not be written back as the whole attachment.
  return file.error() == QFileDevice::NoError;
}

// Copy folders are named after the attachment's local id.
bool IsCopyFolderName(const QString &AName) {
  bool isNumber = false;
  // Printing the number again and comparing refuses other spellings: 12 passes, while 012, +12, 0
  // and -3 do not.
  return AName.toInt(&isNumber) > 0 && isNumber && AName == QString::number(AName.toInt());
}

bool IsHeldByAnyProgram(const QString &AFolder) {
  // Hidden and system files count as well, since programs often keep a hidden lock file beside an
  // open document.
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    if (qvplatform::IsFileOpenByAnyProcess(it.next()))
      return true;
  }
  return false;
}

// A copy folder goes whole, unless a program still has a file in it open:
// that one is left for the next start.
void RemoveCopyFolder(const QString &AFolder) {
  if (!IsHeldByAnyProgram(AFolder))
    QDir(AFolder).removeRecursively();
}

} // namespace

TAttachFileMonitor::TAttachFileMonitor(TQVLocalAttachStore *AStore) : fStore(AStore) {}

TAttachFileMonitor::~TAttachFileMonitor() {
  // The watcher goes first, so that no event reaches a record that is being cleared. The copies on
  // disk stay; RemoveLeftoverCopies can delete them later.
  fFileWatcher.reset();
  for (auto it = fRecords.rbegin(); it != fRecords.rend(); ++it) {
    (*it)->FileName.clear();
    ClearAttach(&(*it)->FileAttach);
  }
}

// Attachment 42 named plan.txt goes to 42/plan.txt below the cache folder, so attachments of the
// same name do not collide.
QString TAttachFileMonitor::CopyPathFor(const TRT_Attach &Attach, const QString &ACacheFolder) {
  return JoinPath(JoinPath(ACacheFolder, QString::number(Attach.BaseObj.ObjMemID)),
                  Attach.RemoteInfo.AttachName);
}

bool TAttachFileMonitor::OpenAttach(const TRT_Attach &Attach, const QString &ACacheFolder,
                                    const TShellOpener &AOpener) {
  // The id becomes the folder name, and IsCopyFolderName accepts only numbers above 0, so a folder
  // for any other id would never be cleaned up.
  if (Attach.BaseObj.ObjMemID <= 0)
    return false;
  const QString copy = CopyPathFor(Attach, ACacheFolder);
  if (!ForceDataFolders(QFileInfo(copy).path()))
    return false;
  QByteArray data;
  QString error;
  // Read before the copy is touched: on failure an earlier copy and its record stay as they were.
  if (!fStore->ReadAttachData(Attach.BaseObj.ObjMemID, data, &error)) {
    Log(error, true);
    return false;
  }
  PAttachFileMonitorRecord record = FindRecord(Attach.BaseObj.ObjMemID);
  if (record && HoldsChangesNotTakenBack(*record)) {
    // Overwriting the copy would lose the user's edits: open it as it is.
    if (!AOpener || !AOpener(record->FileName))
      return false;
    // Arms the check even without a new event, so edits whose write-back has not happened or has
    // failed get another try.
    Arm(*record, SettleInterval);
    return true;
  }
  // Written before the record learns the new MD5: the events of this write
  // find the copy equal to the attachment and change nothing.
  if (!TQVLocalAttachStore::SaveBytesToFile(data, copy) || !AOpener || !AOpener(copy))
    return false;
  if (record && record->FileName != copy)
    QFile::remove(record->FileName); // the attachment was renamed
  if (record) {
    record->FileName = copy;
    record->ContentMD5 = ContentMD5(data);
  } else
    AddRecord(Attach, copy, ContentMD5(data));
  EnsureWatcher(ACacheFolder);
  return true;
}

void TAttachFileMonitor::EnsureWatcher(const QString &ACacheFolder) {
  // One watcher serves all copies, so only the first successful open makes it.
  if (fFileWatcher)
    return;
  fFileWatcher = std::make_unique<TFileSystemWatcher>(fStore->App());
  fFileWatcher->SetNotifyFilters(NotifyFilterBit(nfFileNameChange) |
                                 NotifyFilterBit(nfWriteChange));
  fFileWatcher->SetWatchedDir(ACacheFolder);
  fFileWatcher->SetOnChange(
      [this](TFileOperation AOperation, const QString &AName1, const QString &AName2) {
        DoFileChange(AOperation, AName1, AName2);
      });
  // Switched on last, when the folder, the filters and the callback are in place.
  fFileWatcher->SetActived(true);
}

void TAttachFileMonitor::DoFileChange(TFileOperation FileOperation, const QString &FileName1,
                                      const QString &FileName2) {
  switch (FileOperation) {
  case foAdded:
  case foModified:
    NotifyFileChanged(FileName1);
    break;
  case foRenamed:
    // Many programs save by writing a temporary file and renaming it to the document's name; the
    // copy is then the new name. If the copy itself was renamed away, the old name finds the
    // record, and CheckRecord stops if the file is still missing.
    NotifyFileChanged(FindRecord(FileName1) ? FileName1 : FileName2);
    break;
  default:
    break;
  }
}

// A missing copy holds no changes, so OpenAttach writes it anew.
bool TAttachFileMonitor::HoldsChangesNotTakenBack(const TAttachFileMonitorRecord &ARecord) const {
  QByteArray data;
  return ReadWholeFile(ARecord.FileName, data) && ContentMD5(data) != ARecord.ContentMD5;
}

PAttachFileMonitorRecord TAttachFileMonitor::AddRecord(const TRT_Attach &Attach,
                                                       const QString &ACopy,
                                                       const QByteArray &AContentMD5) {
  auto record = std::make_unique<TAttachFileMonitorRecord>();
  record->FileName = ACopy;
  record->FileAttach.BaseObj = Attach.BaseObj;
  record->FileAttach.RemoteInfo = Attach.RemoteInfo;
  record->FileAttach.LocalInfo = Attach.LocalInfo;
  // Only the note's local id is kept, not the pointer, and StoreChanges looks the note up again,
  // since it may be gone by then.
  record->NoteID = Attach.Note ? Attach.Note->BaseObj.ObjMemID : Attach.LocalInfo.NoteID;
  record->ContentMD5 = AContentMD5;
  record->Timer = std::make_unique<QTimer>();
  record->Timer->setSingleShot(true);
  PAttachFileMonitorRecord raw = record.get();
  // The raw pointer stays good because the vector holds unique_ptrs: growing or reordering it
  // moves the pointers, not the records. The timer belongs to the record, so it cannot fire after
  // the record is gone.
  QObject::connect(raw->Timer.get(), &QTimer::timeout, [this, raw] { CheckRecord(*raw); });
  fRecords.push_back(std::move(record));
  return raw;
}

PAttachFileMonitorRecord TAttachFileMonitor::FindRecord(const QString &AFileName) const {
  auto it = std::find_if(fRecords.begin(), fRecords.end(), [&](const auto &record) {
    // Case is ignored, so a watcher event for PLAN.TXT finds the record of plan.txt.
    return record->FileName.compare(AFileName, Qt::CaseInsensitive) == 0;
  });
  return it == fRecords.end() ? nullptr : it->get();
}

PAttachFileMonitorRecord TAttachFileMonitor::FindRecord(int32_t AttachID) const {
  auto it = std::find_if(fRecords.begin(), fRecords.end(), [&](const auto &record) {
    return record->FileAttach.BaseObj.ObjMemID == AttachID;
  });
  return it == fRecords.end() ? nullptr : it->get();
}

QString TAttachFileMonitor::CopyFileName(int32_t AttachID) const {
  PAttachFileMonitorRecord record = FindRecord(AttachID);
  return record ? record->FileName : QString();
}

void TAttachFileMonitor::RemoveCopy(int32_t AttachID) {
  RemoveRecords([AttachID](const TAttachFileMonitorRecord &ARecord) {
    return ARecord.FileAttach.BaseObj.ObjMemID == AttachID;
  });
}

void TAttachFileMonitor::RemoveNoteCopies(int32_t NoteID) {
  RemoveRecords(
      [NoteID](const TAttachFileMonitorRecord &ARecord) { return ARecord.NoteID == NoteID; });
}

void TAttachFileMonitor::RemoveAllCopies() {
  RemoveRecords([](const TAttachFileMonitorRecord &) { return true; });
}

void TAttachFileMonitor::RemoveRecords(
    const std::function<bool(const TAttachFileMonitorRecord &)> &AWhich) {
  // A partition rather than remove_if, because the loop below still uses the records at the end,
  // and remove_if would leave moved-from pointers there. The records that stay keep their order.
  auto gone = std::stable_partition(fRecords.begin(), fRecords.end(),
                                    [&](const auto &record) { return !AWhich(*record); });
  for (auto it = gone; it != fRecords.end(); ++it) {
    TAttachFileMonitorRecord &record = **it;
    // Drops a check that is still waiting, so nothing is written back for an attachment whose copy
    // is being removed.
    record.Timer->stop();
    RemoveCopyFolder(QFileInfo(record.FileName).path());
    ClearAttach(&record.FileAttach);
  }
  fRecords.erase(gone, fRecords.end());
}

void TAttachFileMonitor::RemoveLeftoverCopies(const QString &ACacheFolder) {
  // An empty path makes QDir mean the current directory, whose numbered folders would then be
  // deleted.
  if (ACacheFolder.isEmpty())
    return;
  const QDir caches(ACacheFolder);
  for (const QString &name : caches.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // The records are not consulted, so the folder of a copy this monitor still tracks would go
    // too unless a program holds it. Call this before attachments are opened.
    if (IsCopyFolderName(name))
      RemoveCopyFolder(caches.filePath(name));
  }
}

// Stays true through the retries, because CheckRecord arms the timer again for a copy that has not
// settled.
bool TAttachFileMonitor::IsPending(const QString &AFileName) const {
  PAttachFileMonitorRecord record = FindRecord(AFileName);
  return record && record->Timer->isActive();
}

void TAttachFileMonitor::NotifyFileChanged(const QString &AFileName) {
  // Events for files without a record, such as temporary files beside a copy, end here.
  if (PAttachFileMonitorRecord record = FindRecord(AFileName))
    Arm(*record, SettleInterval);
}

void TAttachFileMonitor::Arm(TAttachFileMonitorRecord &ARecord, int AInterval) {
  const QFileInfo info(ARecord.FileName);
  // A missing file is noted as -1, because QFileInfo gives size 0 for it. The size test in
  // IsSettled then fails even if the file is still missing or comes back empty.
  ARecord.ArmedSize = info.exists() ? info.size() : -1;
  ARecord.ArmedModified = info.exists() ? info.lastModified() : QDateTime();
  ARecord.RetryInterval = AInterval;
  // Starting a running timer restarts it, so a burst of events leads to one check, counted from
  // the last event.
  ARecord.Timer->start(AInterval);
}

bool TAttachFileMonitor::IsSettled(const TAttachFileMonitorRecord &ARecord) const {
  const QFileInfo info(ARecord.FileName);
  // Equal size and time show that nothing changed during the wait; the last test catches a program
  // that keeps the file open for writing between two writes.
  return info.size() == ARecord.ArmedSize && info.lastModified() == ARecord.ArmedModified &&
         !qvplatform::IsFileOpenForWriting(ARecord.FileName);
}

void TAttachFileMonitor::CheckRecord(TAttachFileMonitorRecord &ARecord) {
  ++fCheckCount;
  // The timer is not armed again for a missing copy. If a program puts the file back, the watcher
  // event for it starts a new wait.
  if (!QFileInfo::exists(ARecord.FileName))
    return;
  if (!IsSettled(ARecord)) {
    // Notes the new size and time and doubles the wait up to MaxRetryInterval: a first wait of s
    // is followed by 2s, then 4s. The next event sets it back to SettleInterval.
    Arm(ARecord, std::min(ARecord.RetryInterval * 2, MaxRetryInterval));
    return;
  }
  QByteArray data;
  if (!ReadWholeFile(ARecord.FileName, data)) {
    Log(QStringLiteral("cannot read ") + ARecord.FileName, true);
    return;
  }
  // Equal content means the event came from the monitor's own write or from a save without edits,
  // and nothing is marked for sync.
  if (ContentMD5(data) != ARecord.ContentMD5)
    UpdateMonitorAttachFile(ARecord, data);
}

void TAttachFileMonitor::UpdateMonitorAttachFile(TAttachFileMonitorRecord &ARecord,
                                                 const QByteArray &AData) {
  Log(QStringLiteral("UpdateMonitorAttachFile:") + ARecord.FileName, false);
  QString error;
  if (!fStore->WriteAttachData(ARecord.FileAttach.BaseObj.ObjMemID, AData, &error)) {
    Log(QStringLiteral("write-back failed: ") + error, true);
    return;
  }
  // Set only after the store has taken the data. After a failed write the old MD5 stays, so the
  // copy still counts as changed for the next check and for OpenAttach.
  ARecord.ContentMD5 = ContentMD5(AData);
  TRT_Attach &attach = ARecord.FileAttach;
  attach.LocalInfo.LocalSize = attach.RemoteInfo.RemoteSize = static_cast<int32_t>(AData.size());
  // An operation already waiting for sync is kept; only an attachment without one is marked as
  // updated.
  if (attach.LocalInfo.SyncOp == soLocalNone)
    MarkAttachSyncUpdate(&attach);
  StoreChanges(ARecord);
  ++fWriteBackCount;
}

void TAttachFileMonitor::StoreChanges(TAttachFileMonitorRecord &ARecord) {
  TQVBaseLocalObjectsStore *objects = fStore->Store();
  if (!objects)
    return;
  // The note changes below share records with the sync threads; the record
  // lock comes before the transaction, as in every note save.
  std::lock_guard<std::recursive_mutex> records(objects->RecordLock());
  // Declared after the lock guard, so the connection closes before the record lock is released.
  std::unique_ptr<TSQLite3Database> db = objects->OpenObjectsDB();
  // Nothing is marked before the transaction is open, so without one the note in memory stays
  // unchanged.
  if (!db || !db->BeginTransaction())
    return;
  TRT_Attach &attach = ARecord.FileAttach;
  attach.LocalInfo.IsDataChanged = 1;
  MarkAttachChanged(&attach);
  fStore->SaveUpdateChange(db.get(), &attach);
  TQVBaseLocalNoteStore *notes = objects->Notes();
  // The note is saved in the same transaction as the attachment, so both reach the database or
  // neither does. If the note is no longer found, the attachment is saved alone.
  if (PRT_Note note = notes ? notes->FindNoteByLocalID(ARecord.NoteID) : nullptr) {
    MarkNoteAttachChanged(note);
    // As with the attachment, a sync operation already set on the note is left alone.
    if (note->LocalInfo.SyncOp == soLocalNone)
      MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
    notes->SaveChange(db.get(), note, false);
  }
  if (!db->Commit())
    Log(QStringLiteral("write-back not stored: ") + ARecord.FileName, true);
}

void TAttachFileMonitor::Log(const QString &AMsg, bool AIsLogOnRelease) {
  if (TQVBaseApp *app = fStore->App())
    app->QVLog(QStringLiteral("quivet.notestore"), AMsg, AIsLogOnRelease, 0);
}
