// The work threads of a sync run (see quivet_syncwork.h).
#include "sync/quivet_syncwork.h"

#include "base/bases/tqvbaseuser.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "platform/killpoint.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_attachmentsync.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_notemerger.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/quivet_syncrun.h"
#include "sync/thttpsession.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <optional>

namespace {

// Requests one HTTP session carries before a fresh one is made.
constexpr int32_t SessionReuseLimit = 50;

PRT_Note TaskNote(const TQVSyncTaskInfo &ATask) {
  if (ATask.SyncObj)
    return static_cast<PRT_Note>(ATask.SyncObj);
  const auto *meta = static_cast<const TLocalMetaNoteInfo *>(ATask.SyncMetaObj);
  return meta ? meta->Note : nullptr;
}

QString TaskRemoteID(const TQVSyncTaskInfo &ATask) {
  PRT_Note note = TaskNote(ATask);
  if (note && !note->RemoteInfo.QuivetRemoteID.isEmpty())
    return note->RemoteInfo.QuivetRemoteID;
  return ATask.QuivetRemoteID;
}

// A note the run's planner made for a note known only to the service
// (TQVSyncNotePlanner::QueueDownloads): its task names the note without the
// lookup entry (SyncMetaObj) of a note the store held before the run.
bool IsRunPlaceholder(const TQVSyncTaskInfo &ATask) {
  return ATask.TaskType == taskCreateLocalNote && ATask.SyncObj && !ATask.SyncMetaObj;
}

// A task for another queue, made from the download that decided it.
std::unique_ptr<TQVSyncTaskInfo> UploadTask(TSyncTaskType AType, const TQVSyncTaskInfo &AFrom,
                                            PRT_Note ANote) {
  auto task = MakeSyncTask(AType);
  task->SyncObjID = ANote->BaseObj.ObjMemID;
  task->SyncMetaObj = AFrom.SyncMetaObj;
  task->SyncObj = ANote;
  return task;
}

} // namespace

// Up to five notes asked for in one request, their tasks leased, and the
// reply.
struct TNoteDownload {
  std::vector<std::unique_ptr<TTaskLease>> Leases;
  std::vector<uint64_t> Generations;
  QStringList IDs;
  QJsonArray Replies;
  bool Received = false;
};

namespace {

void RequestNotes(TSyncWorkShared &AShared, THttpSession *ASession, TNoteDownload &ADownload) {
  THttpResponse response;
  ADownload.Received = AShared.Agent.DownloadRemoteNotes(
      &AShared.Run, ASession, &response, ADownload.IDs.join(QLatin1Char(',')), &ADownload.Replies);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared state

TDownloadedBodies::TDownloadedBodies() = default;
TDownloadedBodies::TDownloadedBodies(TDownloadedBodies &&) noexcept = default;
TDownloadedBodies &TDownloadedBodies::operator=(TDownloadedBodies &&) noexcept = default;
TDownloadedBodies::~TDownloadedBodies() = default;

TSyncWorkShared::TSyncWorkShared(TQVSyncQuivetMainThread &ARun, TQuivetSyncAgent &AAgent,
                                 const TSyncPlanContext &AContext, TMainSyncData &AData)
    : Run(ARun), Agent(AAgent), Context(AContext), Data(AData) {}

TSyncWorkShared::~TSyncWorkShared() = default;

void TSyncWorkShared::NoteChanged(PRT_Note ANote, std::unique_ptr<TQVSyncTaskInfo> ACreate,
                                  TAttachRowWrites ARows) {
  if (!ANote)
    return;
  std::lock_guard<std::mutex> lock(fLock);
  fChanged.push_back(ANote);
  std::move(ARows.begin(), ARows.end(), std::back_inserter(fRows));
  if (ACreate) {
    fCreates.push_back(std::move(ACreate));
    ++fCreatesHeld;
  }
}

std::vector<PRT_Note>
TSyncWorkShared::TakeChangedNotes(std::vector<std::unique_ptr<TQVSyncTaskInfo>> &ACreates,
                                  TAttachRowWrites &ARows) {
  std::vector<PRT_Note> notes;
  {
    std::lock_guard<std::mutex> lock(fLock);
    notes.swap(fChanged);
    std::move(fRows.begin(), fRows.end(), std::back_inserter(ARows));
    fRows.clear();
    fCreatesHeld -= int32_t(fCreates.size());
    std::move(fCreates.begin(), fCreates.end(), std::back_inserter(ACreates));
    fCreates.clear();
  }
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  return notes;
}

bool TSyncWorkShared::HoldsRowWrites() {
  std::lock_guard<std::mutex> lock(fLock);
  return !fRows.empty();
}

void TSyncWorkShared::NoteDownloaded(PRT_Note ANote) {
  ++DownloadedSinceNotice;
  std::lock_guard<std::mutex> lock(fLock);
  fDownloaded.push_back(ANote);
}

std::vector<PRT_Note> TSyncWorkShared::TakeDownloadedNotes() {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<PRT_Note> notes;
  notes.swap(fDownloaded);
  return notes;
}

// Note updates are counted also over quota: they still go up.
int32_t TSyncWorkShared::PendingCount() const {
  int32_t count = Data.UploadUpdateNotesList.TotalTaskCount() + fHandedHeld.load();
  if (Agent.SyncOverSizeFlag() <= 0)
    count += fCreatesHeld.load() + Data.UploadNewNotesList.TotalTaskCount() +
             Data.UploadEmbedAttachmentList.TotalTaskCount() +
             Data.UploadAddonAttachmentList.TotalTaskCount();
  if (Agent.LocalDiskSizeLimited() <= 0)
    count += Data.DownloadNotesList.TotalTaskCount() +
             Data.DownloadAddonAttachmentList.TotalTaskCount() +
             Data.DownloadEmbedAttachmentList.TotalTaskCount();
  return count;
}

// A run thread that falls behind (the disk syncs slowly) is not left to
// gather batches whose bodies all stay loaded: past the limit the work
// thread commits its batch itself.
void TSyncWorkShared::HandOverBodies(TDownloadedBodies ABodies) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (fHanded.size() < MaxHandedBatches) {
      fHanded.push_back(std::move(ABodies));
      ++fHandedHeld;
      return;
    }
  }
  CommitBodies(ABodies);
}

void TSyncWorkShared::CommitHandedBodies() {
  std::vector<TDownloadedBodies> handed;
  {
    std::lock_guard<std::mutex> lock(fLock);
    handed.swap(fHanded);
  }
  for (TDownloadedBodies &bodies : handed) {
    CommitBodies(bodies);
    --fHandedHeld;
  }
}

// The bodies are durable before their notes go to the run's rows.  A note
// edited since it was applied saved its own body, which is the one kept.
void TSyncWorkShared::CommitBodies(TDownloadedBodies &ABodies) {
  if (!ABodies.Files)
    return;
  const bool durable = ABodies.Files->Commit();
  qvplatform::killPoint("download-bodies-published");
  ABodies.Files.reset();
  std::vector<TDownloadedBodies::TApplied> applied;
  applied.swap(ABodies.Notes);
  TQVBaseLocalNoteStore &notes = *Context.Notes;
  std::lock_guard<std::recursive_mutex> lock(Agent.StoreLock());
  for (TDownloadedBodies::TApplied &item : applied) {
    PRT_Note note = item.Note;
    const bool untouched = Agent.NoteChangeGeneration(note) == item.Generation;
    if (untouched && !durable && !notes.SaveNoteContent(note, true, 0)) {
      ++Failures; // no row names a body that is not there, nor its note
      continue;
    }
    if (untouched)
      notes.UnLoadNoteContent(note);
    NoteChanged(note, std::move(item.Create), std::move(item.Rows));
    NoteDownloaded(note);
  }
}

// ---------------------------------------------------------------------------
// The thread

TQVSyncQuivetWorkThread::TQVSyncQuivetWorkThread(TSyncWorkShared &AShared,
                                                 TSQLite3Database *ARowsDB)
    : TQVBaseSyncWorkThread(&AShared.Run), fShared(AShared), fLentRowsDB(ARowsDB) {}

TQVSyncQuivetWorkThread::~TQVSyncQuivetWorkThread() {
  NotifyTerminate();
  WaitFor();
}

bool TQVSyncQuivetWorkThread::Stopped() const {
  return Terminated() || QVIsTerminated() || fShared.Run.IsStopped();
}

void TQVSyncQuivetWorkThread::Execute() {
  Drain();
}

void TQVSyncQuivetWorkThread::Drain() {
  while (!Stopped()) {
    if (DropUnsendable())
      continue;
    if (!DoOneStep())
      break;
  }
  // Stopped with a request ahead: its notes stay undone, as a stop leaves
  // the rest of a download.
  TakeAhead();
  HandOverBodies();
  fRowsDB.reset();
  fSession.reset();
}

THttpSession *TQVSyncQuivetWorkThread::Session() {
  if (!fSession || ++fSessionUses > SessionReuseLimit) {
    fSession = fShared.Agent.NewSignedSession(&fShared.Run);
    fSessionUses = 1;
  }
  return fSession.get();
}

TSQLite3Database *TQVSyncQuivetWorkThread::RowsDB() {
  if (fLentRowsDB)
    return fLentRowsDB;
  if (!fRowsDB && fShared.Agent.LocalStore())
    fRowsDB = fShared.Agent.LocalStore()->OpenObjectsDB();
  return fRowsDB.get();
}

// Over quota new notes and attachment uploads are dropped; short of disk,
// downloads.  Either way the run is not complete.
bool TQVSyncQuivetWorkThread::DropUnsendable() {
  auto dropFirst = [this](std::initializer_list<TTaskList *> AQueues) {
    for (TTaskList *queue : AQueues) {
      if (PQVSyncTaskInfo task = queue->CheckOutProcessTask(this)) {
        TTaskLease lease(*queue, task);
        ++fShared.Incomplete;
        return true;
      }
    }
    return false;
  };
  TMainSyncData &data = fShared.Data;
  if (fShared.Agent.SyncOverSizeFlag() >= 1 &&
      dropFirst({&data.UploadNewNotesList, &data.UploadEmbedAttachmentList,
                 &data.UploadAddonAttachmentList}))
    return true;
  return fShared.Agent.LocalDiskSizeLimited() >= 1 &&
         dropFirst({&data.DownloadNotesList, &data.DownloadAddonAttachmentList,
                    &data.DownloadEmbedAttachmentList});
}

bool TQVSyncQuivetWorkThread::DoOneStep() {
  if (fAhead)
    return DoDownloadNoteTask(); // rule 9
  TMainSyncData &data = fShared.Data;
  const bool canUpload = fShared.Agent.SyncOverSizeFlag() < 1;
  const bool canDownload = fShared.Agent.LocalDiskSizeLimited() < 1;
  return (canUpload && (DoUploadNewNoteTask() || DoAttachmentTask(data.UploadEmbedAttachmentList) ||
                        DoAttachmentTask(data.UploadAddonAttachmentList))) ||
         DoUploadUpdateNoteTask() ||
         (canDownload &&
          (DoDownloadNoteTask() || DoAttachmentTask(data.DownloadAddonAttachmentList) ||
           DoAttachmentTask(data.DownloadEmbedAttachmentList)));
}

void TQVSyncQuivetWorkThread::Failed(PRT_Note ANote) {
  fSession.reset(); // the connection may be left in any state
  // Over quota a refused upload is reported by the over-quota notice.
  if (fShared.Agent.SyncOverSizeFlag() > 0)
    ++fShared.Incomplete;
  else
    ++fShared.Failures;
  fShared.NoteChanged(ANote);
}

// Every new note is followed by an update: its attachments, uploaded in
// between, may change the links of its body.  A create that failed is
// tried again there.
bool TQVSyncQuivetWorkThread::DoUploadNewNoteTask() {
  TTaskList &queue = fShared.Data.UploadNewNotesList;
  PQVSyncTaskInfo task = queue.CheckOutProcessTask(this);
  if (!task)
    return false;
  HandOverBodies();
  TTaskLease lease(queue, task);
  PRT_Note note = TaskNote(*task);
  if (!note)
    return true;
  fShared.Agent.SyncLog(QStringLiteral("Upload New Note :") + note->RemoteInfo.NoteTitle);
  THttpResponse response;
  if (!fShared.Agent.CreateRemoteNote(&fShared.Run, Session(), &response, note))
    fSession.reset(); // the connection may be left in any state
  fShared.NoteChanged(note);
  std::unique_ptr<TQVSyncTaskInfo> next = lease.TakeOut();
  next->TaskType = taskUpdateRemoteNote;
  next->TaskStatus = taskNew;
  next->WorkThread = nullptr;
  fShared.Data.UploadUpdateNotesList.AddTask(std::move(next));
  return true;
}

bool TQVSyncQuivetWorkThread::DoUploadUpdateNoteTask() {
  TTaskList &queue = fShared.Data.UploadUpdateNotesList;
  PQVSyncTaskInfo task = queue.CheckOutProcessTask(this);
  if (!task)
    return false;
  HandOverBodies();
  TTaskLease lease(queue, task);
  PRT_Note note = TaskNote(*task);
  if (!note)
    return true;
  // A task handed on by a create was checked out once before.
  const bool afterCreate = task->TaskRunCount > 1;
  {
    std::lock_guard<std::recursive_mutex> lock(fShared.Agent.StoreLock());
    const bool created = !note->RemoteInfo.QuivetRemoteID.isEmpty();
    // Nothing is pending any more (a submission sent it meanwhile); the
    // update that follows a create still goes up.
    if (created && note->LocalInfo.SyncOp == soLocalNone && !afterCreate)
      return true;
    // Over quota a note the service lacks is not sent again in this run.
    if (!created && fShared.Agent.SyncOverSizeFlag() > 0) {
      ++fShared.Incomplete;
      return true;
    }
  }
  fShared.Agent.SyncLog(QStringLiteral("Upload New Note :") + note->RemoteInfo.NoteTitle);
  // The attachments of a note go up before its update (their queues come
  // first), so its links can name them on the service.
  if (fShared.Agent.ReplaceNoteLocalLinks(note))
    fShared.NoteChanged(note);
  THttpResponse response;
  if (fShared.Agent.UpdateRemoteNote(&fShared.Run, Session(), &response, note)) {
    fShared.NoteChanged(note);
  } else if (response.ResponseCode == 412) {
    // The conflict path met a note edited meanwhile or a service copy that
    // did not come: the note stays pending and the next run decides.
    fSession.reset();
    ++fShared.Incomplete;
    fShared.NoteChanged(note);
  } else {
    Failed(note);
  }
  return true;
}

bool TQVSyncQuivetWorkThread::DoAttachmentTask(TTaskList &AQueue) {
  PQVSyncTaskInfo task = AQueue.CheckOutProcessTask(this);
  if (!task)
    return false;
  HandOverBodies();
  TTaskLease lease(AQueue, task);
  task->TaskStatus = taskProcessing;
  bool done = false;
  try {
    done = RunAttachmentTask(fShared.Context, *task);
  } catch (const std::exception &) {
    done = false;
  }
  if (!done)
    ++fShared.Failures;
  else if (&AQueue == &fShared.Data.UploadEmbedAttachmentList ||
           &AQueue == &fShared.Data.UploadAddonAttachmentList)
    RelinkNote(task->SyncObjID);
  return true;
}

// Another thread may have sent the note's update while this attachment was
// still going up: when its body still links the attachment locally, the
// note goes up once more with the service url.
void TQVSyncQuivetWorkThread::RelinkNote(int32_t AttachLocalID) {
  TQVBaseLocalAttachStore *attachs = AttachStoreOf(fShared.Context);
  PRT_Attach attach = attachs ? attachs->GetAttachByID(nullptr, nullptr, AttachLocalID) : nullptr;
  if (!attach)
    return;
  const int32_t noteID = attach->LocalInfo.NoteID;
  attachs->FreeAttach(nullptr, attach);
  PRT_Note note = fShared.Context.Notes->FindNoteByLocalID(noteID);
  if (!note || !fShared.Agent.ReplaceNoteLocalLinks(note, true))
    return;
  fShared.NoteChanged(note);
  auto task = MakeSyncTask(taskUpdateRemoteNote);
  task->SyncObjID = noteID;
  task->SyncObj = note;
  fShared.Data.UploadUpdateNotesList.AddTask(std::move(task));
}

bool TQVSyncQuivetWorkThread::DoDownloadNoteTask() {
  std::unique_ptr<TNoteDownload> download = TakeAhead();
  if (!download) {
    download = CheckOutDownload();
    if (!download) {
      HandOverBodies();
      return false;
    }
    RequestNotes(fShared, Session(), *download);
  }
  if (!download->Received) {
    fSession.reset();
    fShared.Failures += static_cast<int32_t>(download->Leases.size());
    return true;
  }
  RequestAhead();
  FileDownloaded(*download);
  return true;
}

std::unique_ptr<TNoteDownload> TQVSyncQuivetWorkThread::CheckOutDownload() {
  TTaskList &queue = fShared.Data.DownloadNotesList;
  TBatchSyncTask batch;
  if (!queue.CheckOutBatchProcessTask(this, batch))
    return nullptr;
  auto download = std::make_unique<TNoteDownload>();
  for (PQVSyncTaskInfo task : batch.Tasks) {
    if (!task)
      continue;
    download->Leases.push_back(std::make_unique<TTaskLease>(queue, task));
    task->TaskStatus = taskProcessing;
    PRT_Note note = TaskNote(*task);
    download->Generations.push_back(note ? fShared.Agent.NoteChangeGeneration(note) : 0);
    download->IDs << TaskRemoteID(*task);
  }
  return download;
}

// The session is taken here, on the work thread, and is the helper's alone
// until TakeAhead.
void TQVSyncQuivetWorkThread::RequestAhead() {
  if (Stopped() || !(fAhead = CheckOutDownload()))
    return;
  THttpSession *session = Session();
  TNoteDownload *download = fAhead.get();
  fRequest = std::make_unique<qvplatform::HostedTask>(
      fHelper, [this, session, download] { RequestNotes(fShared, session, *download); });
}

std::unique_ptr<TNoteDownload> TQVSyncQuivetWorkThread::TakeAhead() {
  if (const std::unique_ptr<qvplatform::HostedTask> request = std::move(fRequest))
    request->Join();
  return std::move(fAhead);
}

void TQVSyncQuivetWorkThread::FileDownloaded(TNoteDownload &ADownload) {
  const std::vector<std::unique_ptr<TTaskLease>> &leases = ADownload.Leases;
  const std::vector<uint64_t> &generations = ADownload.Generations;
  const QStringList &ids = ADownload.IDs;
  if (!fBodies.Files)
    fBodies.Files = std::make_unique<TQVDataFileBatch>();
  const int64_t userID = fShared.Agent.User() ? fShared.Agent.User()->QuivetUserID() : 0;
  const QString dataPath =
      fShared.Agent.LocalStore() ? fShared.Agent.LocalStore()->DataPath() : QString();
  std::map<QString, std::unique_ptr<TRemoteNoteInfo>> notes;
  for (const QJsonValue &reply : ADownload.Replies) {
    auto remote = std::make_unique<TRemoteNoteInfo>();
    if (ReadRemoteNote(*remote, reply) && remote->QuivetUserID == userID)
      notes[remote->QuivetRemoteID] = std::move(remote);
  }
  ReadRowsAhead(leases, ids, notes);
  for (size_t i = 0; i < leases.size() && !Stopped(); ++i) {
    TQVSyncTaskInfo &task = *leases[i]->Task();
    auto found = notes.find(ids[static_cast<int>(i)]);
    if (found == notes.end()) {
      ++fShared.Incomplete; // gone from the service since its list was read
      continue;
    }
    try {
      std::optional<TNoteBodyDraft> body; // rule 8
      const TRemoteNoteInfo &remote = *found->second;
      PRT_Note made = NewNoteFor(task);
      if (PRT_Note note = made ? made : TaskNote(task); note && !dataPath.isEmpty())
        body.emplace(NoteBodyFile(dataPath, note->BaseObj.ObjMemID, TBodyFolder::AsItIs),
                     remote.Content, remote.IsEncrypted);
      HandleDownloadNote(task, remote, generations[i], made);
      qvplatform::killPoint("download-note-filed");
    } catch (const std::exception &) {
      ++fShared.Failures;
    }
  }
  fRowsAhead.clear();
  if (fBodies.Notes.size() >= BodyBatchLimit)
    HandOverBodies();
}

// The attachment rows of a download's notes that have a record already, in
// one read before any of them is filed (see FileDownload).  A placeholder
// this run made has none to read: its rows are written first with its
// download, and an edit here meanwhile drops the download (rule 3).
void TQVSyncQuivetWorkThread::ReadRowsAhead(
    const std::vector<std::unique_ptr<TTaskLease>> &ALeases, const QStringList &AIDs,
    const std::map<QString, std::unique_ptr<TRemoteNoteInfo>> &ANotes) {
  TQVBaseLocalAttachStore *attachs = AttachStoreOf(fShared.Context);
  std::vector<int32_t> noteIDs;
  std::vector<int32_t> placeholders;
  for (size_t i = 0; i < ALeases.size() && attachs; ++i) {
    auto found = ANotes.find(AIDs[static_cast<int>(i)]);
    const TQVSyncTaskInfo &task = *ALeases[i]->Task();
    PRT_Note note = TaskNote(task);
    if (note && found != ANotes.end() && found->second->Attachments)
      (IsRunPlaceholder(task) ? placeholders : noteIDs).push_back(note->BaseObj.ObjMemID);
  }
  fRowsAhead.clear();
  if (!noteIDs.empty())
    fRowsAhead = LoadNotesAttachRows(*attachs, noteIDs, RowsDB());
  for (const int32_t id : placeholders)
    fRowsAhead[id];
}

std::vector<TRT_Attach> TQVSyncQuivetWorkThread::TakeRowsAhead(TQVBaseLocalAttachStore &AAttachs,
                                                               int32_t ANoteID) {
  auto ahead = fRowsAhead.find(ANoteID);
  if (ahead == fRowsAhead.end())
    return LoadNoteAttachRows(AAttachs, ANoteID, RowsDB());
  std::vector<TRT_Attach> rows = std::move(ahead->second);
  fRowsAhead.erase(ahead);
  return rows;
}

void TQVSyncQuivetWorkThread::LogDownload(TSyncTaskType AType, const TRemoteNoteInfo &ARemote) {
  const char *kind = AType == taskCreateLocalNote   ? "Download New Note:"
                     : AType == taskUpdateLocalNote ? "Download Update Note:"
                                                    : "Download SolveConflict Note:";
  fShared.Agent.SyncLog(QLatin1String(kind) + ARemote.QuivetRemoteID + QStringLiteral(" :") +
                        ARemote.Title);
}

// The record of a note that ATask's download makes here, made in a short
// hold of the lock (rule 8); nullptr for a task that finds its note.
PRT_Note TQVSyncQuivetWorkThread::NewNoteFor(const TQVSyncTaskInfo &ATask) {
  if (ATask.TaskType != taskCreateLocalNote || TaskNote(ATask) || ATask.SyncObjID != 0)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fShared.Agent.StoreLock());
  return TQVSyncNoteMerger(*fShared.Context.Notes, *fShared.Context.Categories).NewDownloaded();
}

// The log line goes out after the store lock is let go: writing it is no
// change of a record, and the other threads file their notes meanwhile.
void TQVSyncQuivetWorkThread::HandleDownloadNote(TQVSyncTaskInfo &ATask,
                                                 const TRemoteNoteInfo &ARemote,
                                                 uint64_t AGeneration, PRT_Note AMade) {
  if (FileDownload(ATask, ARemote, AGeneration, AMade))
    LogDownload(ATask.TaskType, ARemote);
}

// Applies one downloaded note, or leaves the note alone when it was edited
// since the run planned it.  AMade: the record NewNoteFor made for it.
// False when the note was edited meanwhile (nothing to log).
bool TQVSyncQuivetWorkThread::FileDownload(TQVSyncTaskInfo &ATask, const TRemoteNoteInfo &ARemote,
                                           uint64_t AGeneration, PRT_Note AMade) {
  TQuivetSyncAgent &agent = fShared.Agent;
  TQVBaseLocalNoteStore &notes = *fShared.Context.Notes;
  TQVBaseLocalAttachStore *attachs = AttachStoreOf(fShared.Context);
  TQVSyncNoteMerger merger(notes, *fShared.Context.Categories, attachs);
  std::unique_ptr<TQVSyncTaskInfo> create; // a conflict copy's (rule 7)
  merger.KeepBodiesLoaded();
  merger.HoldRowWrites();
  merger.ReadRowsThrough(RowsDB());
  // The note's attachment rows are read before the lock: only this task
  // writes them, and an edit here meanwhile drops the download (rule 3).
  if (PRT_Note known = TaskNote(ATask); known && attachs && ARemote.Attachments)
    merger.UseRowsReadAhead(known, TakeRowsAhead(*attachs, known->BaseObj.ObjMemID));
  std::lock_guard<std::recursive_mutex> lock(agent.StoreLock());
  PRT_Note note = TaskNote(ATask);
  if (!note && ATask.SyncObjID)
    note = notes.FindNoteByLocalID(ATask.SyncObjID);
  if (note && agent.NoteChangeGeneration(note) != AGeneration) {
    ++fShared.Incomplete;
    return false;
  }
  switch (ATask.TaskType) {
  case taskCreateLocalNote:
    if (note)
      merger.ApplyDownload(note, ARemote);
    else if ((note = AMade ? AMade : merger.NewDownloaded()))
      merger.AddDownloaded(ARemote, note);
    break;
  case taskUpdateLocalNote:
    if (!note)
      return true;
    if (note->LocalInfo.SyncOp != soLocalNone || IsNoteContentChanged(note)) {
      ++fShared.Incomplete; // changed here since the planning
      return true;
    }
    merger.ApplyDownload(note, ARemote);
    break;
  case taskSolveNoteConflict: {
    if (!note)
      return true;
    PRT_Note serviceCopy = nullptr;
    switch (merger.SolveConflict(note, ARemote, &serviceCopy)) {
    case TNoteConflictOutcome::TakeService:
      break;
    case TNoteConflictOutcome::SendLocal:
      fShared.Data.UploadUpdateNotesList.AddTask(UploadTask(taskUpdateRemoteNote, ATask, note));
      break;
    case TNoteConflictOutcome::MakeCopy:
      create = UploadTask(taskCreateRemoteNote, ATask, note);
      Applied(serviceCopy, merger);
      break;
    }
    break;
  }
  default:
    return true;
  }
  ATask.TaskStatus = taskFinished;
  Applied(note, merger, std::move(create));
  return true;
}

// Called under the store lock.
void TQVSyncQuivetWorkThread::Applied(PRT_Note ANote, TQVSyncNoteMerger &AMerger,
                                      std::unique_ptr<TQVSyncTaskInfo> ACreate) {
  if (ANote)
    fBodies.Notes.push_back({ANote, fShared.Agent.NoteChangeGeneration(ANote), std::move(ACreate),
                             AMerger.TakeRowWrites(ANote)});
}

// The batch takes no more of this thread's writes: later writes of other
// tasks go in place, and the next download opens a new batch.
void TQVSyncQuivetWorkThread::HandOverBodies() {
  if (!fBodies.Files)
    return;
  fBodies.Files->End();
  fShared.HandOverBodies(std::move(fBodies));
  fBodies = TDownloadedBodies();
}
