// The submit thread and the agent's submit lists (see quivet_syncsubmit.h).
#include "sync/quivet_syncsubmit.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_attachmentsync.h"
#include "sync/quivet_syncagent.h"
#include "sync/quivet_syncnotices.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// The pause between the end of the lists and the quota refresh, so that
// the service has counted what was just sent.
constexpr std::chrono::milliseconds QuotaRefreshPause{3000};
constexpr std::chrono::milliseconds StopPoll{10};

bool PendingUpload(TLocalSyncOperation AOp) {
  return AOp == soLocalCreate || AOp == soLocalUpdate;
}

} // namespace

// ---------------------------------------------------------------------------
// The agent's side

void TQuivetSyncAgent::QueueSubmitItems(std::deque<int32_t> &AList,
                                        const std::vector<int32_t> &ALocalIDs) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(fSubmitTaskLock);
    for (int32_t id : ALocalIDs)
      if (std::find(AList.begin(), AList.end(), id) == AList.end())
        AList.push_back(id);
    start = !fSubmitRunning;
    fSubmitRunning = true;
  }
  if (!start)
    return;
  fSubmitThread.reset(); // an ended one: joining it is short
  fSubmitThread = std::make_unique<TQVSyncQuivetSubmitThread>(*this);
  if (!fSubmitThread->Start()) {
    fSubmitThread.reset();
    SubmitThreadEnded();
  }
}

// The notes of a drop on a category: each goes up now, as a saved note does.
void TQuivetSyncAgent::SyncSubmitNotes(PNoteNodeList ANoteList) {
  SyncLog(QStringLiteral("[SyncSubmitNotes]"));
  std::vector<int32_t> ids;
  for (PRT_NoteNode node = ANoteList ? ANoteList->FirstNote : nullptr; node;
       node = node->NextSibling)
    if (node->Note)
      ids.push_back(node->Note->BaseObj.ObjMemID);
  if (!ids.empty())
    QueueSubmitItems(fSubmitNoteTaskList, ids);
}

void TQuivetSyncAgent::SyncSubmitNote(int32_t ANoteLocalID, PRT_Note ANote, PAttachNodeList) {
  SyncLog(QStringLiteral("[SyncSubmitNote][") + (ANote ? ANote->RemoteInfo.NoteTitle : QString()) +
          QLatin1Char(']'));
  QueueSubmitItems(fSubmitNoteTaskList, {ANoteLocalID});
}

void TQuivetSyncAgent::SyncSubmitCategory(int32_t ACategoryLocalID, PRT_Category) {
  SyncLog(QStringLiteral("[SyncSubmitCategory]"));
  QueueSubmitItems(fSubmitCategoryTaskList, {ACategoryLocalID});
}

bool TQuivetSyncAgent::TakeSubmitItem(TSubmitItem &AItem, bool AEndWhenEmpty) {
  std::lock_guard<std::mutex> lock(fSubmitTaskLock);
  AItem = {};
  if (!fSubmitCategoryTaskList.empty()) {
    AItem.CategoryLocalID = fSubmitCategoryTaskList.front();
    fSubmitCategoryTaskList.pop_front();
    return true;
  }
  if (!fSubmitNoteTaskList.empty()) {
    AItem.NoteLocalID = fSubmitNoteTaskList.front();
    fSubmitNoteTaskList.pop_front();
    return true;
  }
  if (AEndWhenEmpty)
    fSubmitRunning = false;
  return false;
}

void TQuivetSyncAgent::SyncHandleSizeOverFlowError(TQVBaseSyncThread *AFrom) {
  ++fSyncOverSizeFlag;
  if (auto *submit = dynamic_cast<TQVSyncQuivetSubmitThread *>(AFrom)) {
    ++fBackgroundOverSize;
    submit->NoteOverSize();
  }
}

void TQuivetSyncAgent::SubmitThreadEnded() {
  std::lock_guard<std::mutex> lock(fSubmitTaskLock);
  fSubmitRunning = false;
}

void TQuivetSyncAgent::StopSubmit() {
  if (!fSubmitThread)
    return;
  fSubmitThread->NotifyTerminate();
  fSubmitThread.reset();
}

// Waits until ABlockedBy is false, then sets ASet; false when AThread was
// stopped meanwhile.
bool TQuivetSyncAgent::PassGate(const TQVBaseThread &AThread, const bool &ABlockedBy, bool &ASet) {
  std::unique_lock<std::mutex> lock(fGateLock);
  while (ABlockedBy) {
    if (AThread.Terminated() || AThread.QVIsTerminated())
      return false;
    fGate.wait_for(lock, StopPoll);
  }
  ASet = true;
  return true;
}

bool TQuivetSyncAgent::IsSubmitting() {
  std::lock_guard<std::mutex> lock(fGateLock);
  return fSubmitting;
}

bool TQuivetSyncAgent::BeginSubmission(const TQVBaseThread &AThread) {
  return PassGate(AThread, fRunPlanning, fSubmitting);
}

void TQuivetSyncAgent::EndSubmission() {
  {
    std::lock_guard<std::mutex> lock(fGateLock);
    fSubmitting = false;
  }
  fGate.notify_all();
}

bool TQuivetSyncAgent::BeginRunPlanning(const TQVBaseThread &AThread) {
  return PassGate(AThread, fSubmitting, fRunPlanning);
}

void TQuivetSyncAgent::EndRunPlanning() {
  {
    std::lock_guard<std::mutex> lock(fGateLock);
    fRunPlanning = false;
  }
  fGate.notify_all();
}

// ---------------------------------------------------------------------------
// The thread

TQVSyncQuivetSubmitThread::TQVSyncQuivetSubmitThread(TQuivetSyncAgent &AAgent)
    : TQVBaseSyncThread(AAgent.App()), fAgent(AAgent) {}

TQVSyncQuivetSubmitThread::~TQVSyncQuivetSubmitThread() {
  NotifyTerminate();
  WaitFor();
}

void TQVSyncQuivetSubmitThread::NotifyTerminate() {
  fHttpStop.store(true);
  TQVBaseSyncThread::NotifyTerminate();
}

void TQVSyncQuivetSubmitThread::Execute() {
  bool refreshed = false;
  while (!IsStopped()) {
    TSubmitItem item;
    if (!fAgent.TakeSubmitItem(item, refreshed)) {
      if (refreshed)
        return; // the lists were empty under the lock: a new item starts a new thread
      if (!PauseUnlessStopped(*this, QuotaRefreshPause))
        break;
      RefreshQuota();
      refreshed = true;
      continue;
    }
    refreshed = false;
    if (!fAgent.BeginSubmission(*this))
      break;
    fAgent.SyncLog(QStringLiteral("TQVSyncQuivetSubmitThread.Execute begin"));
    try {
      if (item.CategoryLocalID)
        SubmitCategory(item.CategoryLocalID);
      else
        SubmitNote(item.NoteLocalID);
    } catch (const std::exception &) {
      // The item keeps its pending state; the next run sends it.
    }
    fAgent.SyncLog(QStringLiteral("TQVSyncQuivetSubmitThread.Execute end"));
    fAgent.EndSubmission();
    if (!IsStopped())
      NotifyNoteList();
    if (!IsStopped() && fOverSize.load())
      TellOverSize();
  }
  fAgent.SubmitThreadEnded();
}

// The main window's note list shows what the item changed; the thread
// holds no lock while the UI thread handles it.  The window's handling
// picks the list again itself: a rebuild of the list model before it would
// only be done twice.
void TQVSyncQuivetSubmitThread::NotifyNoteList() {
  TQVBaseApp *app = App();
  try {
    QVSync1(this, [app] { SendMainFormNotice(app, QuivetMainFormCmd_UpdateUINoteList); });
  } catch (const std::exception &) {
  }
}

// No run is there to tell it at its end: a refusal met here would
// otherwise reach nobody.
void TQVSyncQuivetSubmitThread::TellOverSize() {
  if (fOverSizeTold)
    return;
  fOverSizeTold = true;
  TQuivetSyncAgent *agent = &fAgent;
  try {
    QVSync1(this, [agent] { agent->TellOverSize(); });
  } catch (const std::exception &) {
  }
}

bool TQVSyncQuivetSubmitThread::QuotaAllows() const {
  TQVBaseQuivetUser *user = fAgent.User();
  return !user || user->TotalQuota() <= 0 || user->UsedQuota() < user->TotalQuota();
}

void TQVSyncQuivetSubmitThread::RefreshQuota() {
  if (IsStopped() || !fAgent.User())
    return;
  try {
    fAgent.User()->UpdateUserMetaInfo(this);
  } catch (const std::exception &) {
    // The quota stays as last known.
  }
}

void TQVSyncQuivetSubmitThread::SubmitCategory(int32_t ACategoryLocalID) {
  TQVBaseLocalObjectsStore *store = fAgent.LocalStore();
  TQVBaseLocalCategoryStore *categories = store ? store->Categories() : nullptr;
  PRT_Category category = categories ? categories->FindCategoryByID(ACategoryLocalID) : nullptr;
  if (!category)
    return;
  THttpResponse response;
  const TLocalSyncOperation op = category->LocalInfo.SyncOp;
  if (category->RemoteInfo.QuivetRemoteID.isEmpty() && PendingUpload(op))
    fAgent.CreateRemoteCategory(this, nullptr, &response, category);
  else if (!category->RemoteInfo.QuivetRemoteID.isEmpty() && op == soLocalUpdate)
    fAgent.UpdateRemoteCategory(this, nullptr, &response, category);
  categories->SaveChanges(nullptr);
}

void TQVSyncQuivetSubmitThread::SubmitNote(int32_t ANoteLocalID) {
  TQVBaseLocalObjectsStore *store = fAgent.LocalStore();
  TQVBaseLocalNoteStore *notes = store ? store->Notes() : nullptr;
  PRT_Note note = notes ? notes->FindNoteByLocalID(ANoteLocalID) : nullptr;
  if (!note)
    return;
  PRT_Category category = note->NoteCategory;
  if (category && category->RemoteInfo.QuivetRemoteID.isEmpty() &&
      category->RemoteInfo.CatType == ctNormal)
    SubmitCategory(category->BaseObj.ObjMemID);
  SubmitAttachs(*notes, note);
  fAgent.ReplaceNoteLocalLinks(note);
  bool hasID = false;
  TLocalSyncOperation op = soLocalNone;
  {
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    hasID = !note->RemoteInfo.QuivetRemoteID.isEmpty();
    op = note->LocalInfo.SyncOp;
  }
  if (!PendingUpload(op) || (!hasID && !QuotaAllows()))
    return;
  THttpResponse response;
  if (hasID)
    fAgent.UpdateRemoteNote(this, nullptr, &response, note);
  else
    fAgent.CreateRemoteNote(this, nullptr, &response, note);
  SaveNote(*notes, note);
}

void TQVSyncQuivetSubmitThread::SaveNote(TQVBaseLocalNoteStore &ANotes, PRT_Note ANote) {
  std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
  ANotes.SaveChange(nullptr, ANote, false);
}

// The note's new, changed and deleted attachments go up before the note.
// A new attachment needs its note on the service: a note that has none yet
// is created first (the quota allowing).
void TQVSyncQuivetSubmitThread::SubmitAttachs(TQVBaseLocalNoteStore &ANotes, PRT_Note ANote) {
  TQVBaseLocalAttachStore *attachs = fAgent.LocalStore()->Attachs();
  if (!attachs)
    return;
  const std::vector<TRT_Attach> rows = LoadAttachRows(
      *attachs, QStringLiteral("NoteID=") + QString::number(ANote->BaseObj.ObjMemID) +
                    QStringLiteral(" and (SyncOperation in (1,2,3) or IsDataChanged=1)"));
  if (rows.empty())
    return;
  bool hasID = false;
  {
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    hasID = !ANote->RemoteInfo.QuivetRemoteID.isEmpty();
  }
  if (!hasID && QuotaAllows()) {
    THttpResponse response;
    hasID = fAgent.CreateRemoteNote(this, nullptr, &response, ANote);
    SaveNote(ANotes, ANote);
  }
  if (!hasID)
    return; // the next run sends the note and its attachments
  TSyncPlanContext context;
  context.Notes = &ANotes;
  context.Categories = fAgent.LocalStore()->Categories();
  context.Agent = &fAgent;
  context.RunThread = this;
  for (const TRT_Attach &row : rows) {
    if (IsStopped())
      return;
    const bool isDelete = row.LocalInfo.SyncOp == soLocalDelete;
    if (!isDelete && !QuotaAllows())
      continue;
    const bool isCreate = row.RemoteInfo.QuivetRemoteID.trimmed().isEmpty() ||
                          row.RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty();
    std::unique_ptr<TQVSyncTaskInfo> task = MakeSyncTask(isDelete   ? taskDeleteRemoteAttachment
                                                         : isCreate ? taskCreateRemoteAttachment
                                                                    : taskUpdateRemoteAttachment);
    task->SyncObjID = row.BaseObj.ObjMemID;
    // A failed step keeps the row waiting: the next run sends it.
    (void)RunAttachmentTask(context, *task);
  }
}
