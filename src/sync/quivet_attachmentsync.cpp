// The attachment half of a sync run (see quivet_attachmentsync.h).
//
// A task names an attachment by its local id only.  The step reads the row
// afresh when it starts and again before it writes, so that it always works
// on what the store holds now: a row deleted meanwhile ends the task, a row
// changed locally meanwhile keeps its change (the service's side never
// overwrites a pending local change, and the reply of an upload leaves a
// change made during the request pending).  Only the sync fields of the
// fresh row are written back.
#include "sync/quivet_attachmentsync.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_syncagent.h"

#include <memory>
#include <mutex>

namespace {

// A row record of the store, given back on every exit.
class TRowRecord {
public:
  TRowRecord(TQVBaseLocalAttachStore &AStore, int32_t AttachID)
      : fStore(AStore), fAttach(AStore.GetAttachByID(nullptr, nullptr, AttachID)) {}
  ~TRowRecord() { fStore.FreeAttach(nullptr, fAttach); }
  TRowRecord(const TRowRecord &) = delete;
  TRowRecord &operator=(const TRowRecord &) = delete;

  PRT_Attach get() const { return fAttach; }
  PRT_Attach operator->() const { return fAttach; }
  explicit operator bool() const { return fAttach != nullptr; }

private:
  TQVBaseLocalAttachStore &fStore;
  PRT_Attach fAttach;
};

class TAttachStep {
public:
  TAttachStep(const TSyncPlanContext &AContext, TQVBaseLocalAttachStore &AStore,
              TQVSyncTaskInfo &ATask)
      : fContext(AContext), fStore(AStore), fTask(ATask) {}

  bool Run();

private:
  bool Upload(PRT_Attach ARow);
  bool Delete(PRT_Attach ARow);
  bool Download(PRT_Attach ARow);
  void WriteBack(const TRT_Attach &AOurs);
  void SaveNote(PRT_Note ANote);
  bool IsPendingNow(int32_t AttachID);
  void Log(const QString &ALine);

  const TSyncPlanContext &fContext;
  TQVBaseLocalAttachStore &fStore;
  TQVSyncTaskInfo &fTask;
};

bool TAttachStep::Run() {
  TRowRecord row(fStore, fTask.SyncObjID);
  if (!row)
    return true; // deleted here meanwhile: nothing left to do
  if (fContext.Notes)
    row->Note = fContext.Notes->FindNoteByLocalID(row->LocalInfo.NoteID);
  switch (fTask.TaskType) {
  case taskCreateRemoteAttachment:
  case taskUpdateRemoteAttachment:
  case taskDeleteRemoteAttachment:
    return row->LocalInfo.SyncOp == soLocalDelete ? Delete(row.get()) : Upload(row.get());
  case taskCreateLocalAttachment:
  case taskUpdateLocalAttachment:
    return Download(row.get());
  default:
    return true;
  }
}

bool TAttachStep::Upload(PRT_Attach ARow) {
  if (!IsAttachPendingLocally(*ARow))
    return true; // sent meanwhile (by the submit thread)
  THttpResponse response;
  const bool isCreate = ARow->RemoteInfo.QuivetRemoteID.trimmed().isEmpty() ||
                        ARow->RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty();
  Log((isCreate ? QStringLiteral("Upload new Attach :")
                : QStringLiteral("Upload update Attach :")) +
      ARow->RemoteInfo.AttachName);
  const bool sent = isCreate ? fContext.Agent->CreateRemoteAttach(fContext.RunThread, nullptr,
                                                                  &fTask, &response, ARow, nullptr)
                             : fContext.Agent->UpdateRemoteAttach(fContext.RunThread, nullptr,
                                                                  &fTask, &response, ARow);
  WriteBack(*ARow);
  SaveNote(ARow->Note);
  // A file gone before it ever went up is given up on, not failed again.
  return sent || !IsAttachPendingLocally(*ARow);
}

bool TAttachStep::Delete(PRT_Attach ARow) {
  if (ARow->RemoteInfo.QuivetRemoteID.trimmed().isEmpty()) {
    MarkAttachDeleted(ARow);
    fStore.SaveChange(nullptr, ARow);
    return true;
  }
  THttpResponse response;
  if (fContext.Agent->DeleteRemoteAttach(fContext.RunThread, nullptr, &response, ARow)) {
    MarkAttachDeleted(ARow);
    fStore.SaveChange(nullptr, ARow);
    SaveNote(ARow->Note);
    return true;
  }
  if (response.ResponseCode != 412)
    return false; // the row keeps its delete for the next run
  // Another client changed the attachment since: its change is kept, and
  // the attachment comes back here with the service's file.
  SetAttachSyncOp(ARow->LocalInfo, soWaitRemote);
  ARow->LocalInfo.IsDeleted = false;
  MarkAttachChanged(ARow);
  fStore.SaveChange(nullptr, ARow);
  return true;
}

bool TAttachStep::Download(PRT_Attach ARow) {
  if (IsAttachPendingLocally(*ARow))
    return true; // the local change goes up instead
  THttpResponse response;
  const int32_t id = ARow->BaseObj.ObjMemID;
  Log(QStringLiteral("[DownloadAttach][") +
      (fTask.TaskType == taskCreateLocalAttachment ? QStringLiteral("New:")
                                                   : QStringLiteral("update:")) +
      QString::number(id) + QStringLiteral("][") + fTask.QuivetRemoteID + QLatin1Char(']'));
  if (!fContext.Agent->DownloadRemoteAttach(fContext.RunThread, nullptr, &fTask, &response,
                                            fTask.QuivetRemoteID, id))
    return IsPendingNow(id); // the row still waits, for the next run
  TRowRecord fresh(fStore, id);
  if (!fresh || IsAttachPendingLocally(*fresh.get()))
    return true;
  SetAttachSyncOp(fresh->LocalInfo, soLocalNone);
  fresh->LocalInfo.IsDataReady = 1;
  if (!fTask.QuivetRemoteVersion.isEmpty())
    fresh->RemoteInfo.QuivetRemoteVersion = fTask.QuivetRemoteVersion;
  MarkAttachChanged(fresh.get());
  fStore.SaveChange(nullptr, fresh.get());
  return true;
}

bool TAttachStep::IsPendingNow(int32_t AttachID) {
  TRowRecord fresh(fStore, AttachID);
  return !fresh || IsAttachPendingLocally(*fresh.get());
}

void TAttachStep::WriteBack(const TRT_Attach &AOurs) {
  if (AOurs.BaseObj.DataChangeMode == chgNone)
    return;
  TRowRecord fresh(fStore, AOurs.BaseObj.ObjMemID);
  if (!fresh)
    return;
  TAttachQVRemoteInfo &remote = fresh->RemoteInfo;
  remote.QuivetRemoteID = AOurs.RemoteInfo.QuivetRemoteID;
  remote.QuivetRemoteVersion = AOurs.RemoteInfo.QuivetRemoteVersion;
  remote.Url = AOurs.RemoteInfo.Url;
  remote.Checksum = AOurs.RemoteInfo.Checksum;
  const TLocalSyncOperation op = AOurs.LocalInfo.SyncOp;
  if (op == soLocalNone || op == soWaitRemote) {
    // The service's state was taken (the upload accepted, or a stale
    // update replaced by the service's copy).
    remote.AttachName = AOurs.RemoteInfo.AttachName;
    remote.RemoteSize = AOurs.RemoteInfo.RemoteSize;
    fresh->LocalInfo.IsDataReady = AOurs.LocalInfo.IsDataReady;
  }
  // A delete asked for meanwhile stays; it now has the id to send.
  if (fresh->LocalInfo.SyncOp != soLocalDelete) {
    SetAttachSyncOp(fresh->LocalInfo, op);
    fresh->LocalInfo.IsDataChanged = AOurs.LocalInfo.IsDataChanged;
  }
  MarkAttachChanged(fresh.get());
  fStore.SaveChange(nullptr, fresh.get());
}

void TAttachStep::Log(const QString &ALine) {
  if (auto *agent = dynamic_cast<TQuivetSyncAgent *>(fContext.Agent))
    agent->SyncLog(ALine);
}

void TAttachStep::SaveNote(PRT_Note ANote) {
  auto *agent = dynamic_cast<TQuivetSyncAgent *>(fContext.Agent);
  if (!ANote || !fContext.Notes || !agent)
    return;
  std::lock_guard<std::recursive_mutex> lock(agent->StoreLock());
  if (ANote->BaseObj.DataChangeMode != chgNone)
    fContext.Notes->SaveChange(nullptr, ANote, false);
}

} // namespace

void PlanAttachmentTasks(const TSyncPlanContext &AContext, TMainSyncData &AData,
                         TSQLite3Database *ADB) {
  TQVSyncAttachPlanner(AContext, AData).PlanWaitingAttachments(ADB);
}

bool RunAttachmentTask(const TSyncPlanContext &AContext, TQVSyncTaskInfo &ATask) {
  TQVBaseLocalAttachStore *store = AttachStoreOf(AContext);
  if (!store || !AContext.Agent)
    return false;
  return TAttachStep(AContext, *store, ATask).Run();
}
