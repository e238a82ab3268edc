// The work of one sync run (see quivet_syncrunbody.h).
#include "sync/quivet_syncrunbody.h"

#include "base/bases/tqvbaseuser.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/hostedtask.h"
#include "platform/killpoint.h"
#include "platform/tickclock.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_attachmentsync.h"
#include "sync/quivet_categoryplanning.h"
#include "sync/quivet_noteplanning.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/quivet_syncmetadata.h"
#include "sync/quivet_syncnotices.h"
#include "sync/quivet_syncrun.h"
#include "sync/quivet_syncwork.h"
#include "sync/thttpsession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

const QString SyncMsgDiskFull = QStringLiteral("本地磁盘空间不足");

namespace {

constexpr int FirstSyncTries = 3;
constexpr int LaterSyncTries = 2;
// The longest wait between two looks at the work threads; an ending thread
// cuts it short.
constexpr std::chrono::milliseconds CyclePause{20};
// Rows are written in few transactions: each commit syncs the database while
// the work threads wait for the store lock it holds.
constexpr std::chrono::milliseconds RowSavePause{250};
// Between the end of a run refused for quota and the read of the quota that
// decides on one more run.
constexpr std::chrono::milliseconds QuotaSettlePause{2980};

// Raised by a work thread as it ends, so that a run whose work is done goes
// on at once instead of at the end of its cycle.
class TThreadEndSignal {
public:
  // Before AThread starts, so that no end goes unseen.
  void Watch(TQVSyncQuivetWorkThread &AThread) {
    AThread.setFinishedCallback([this] { Raise(); });
  }
  // Until a watched thread ended since the last wait, at most ATimeout.
  void Wait(std::chrono::milliseconds ATimeout) {
    std::unique_lock<std::mutex> lock(fLock);
    fWake.wait_for(lock, ATimeout, [this] { return fRaised; });
    fRaised = false;
  }

private:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fRaised = true;
    }
    fWake.notify_all();
  }

  std::mutex fLock;
  std::condition_variable fWake;
  bool fRaised = false;
};

class TSyncRunBody {
public:
  explicit TSyncRunBody(TQVSyncQuivetMainThread &ARun)
      : fRun(ARun), fAgent(ARun.Agent()), fStore(*fAgent.LocalStore()), fNotes(*fStore.Notes()),
        fCategories(*fStore.Categories()), fData(fAgent.Clock()),
        fShared(ARun, fAgent, MakeContext(), fData), fNotices(ARun, fAgent.User(), fAgent.Clock()),
        fNoteLookup(&fAgent.NoteLookupBuffers()) {}

  void Execute();

private:
  TSyncPlanContext MakeContext();
  bool Stopped() const { return fRun.IsStopped(); }
  bool SyncedBefore();
  // Throws ETokenInvalid on a 401.
  QString ReadStamp();
  bool TokenRefused();
  bool ServiceChanged(const QString &AStamp);
  bool UpdateQuota();
  void RefreshQuota();
  TMetadataRead ReadService(bool ASyncedBefore);
  void SubmitNewCategories();
  void LoadLookups();
  void ReadLocal(bool ASyncedBefore);
  bool Plan();
  bool ConfirmRemovals(const TRemoteNoteIndex &AListed, const TListChange &AChange,
                       bool ASyncedBefore, TFoundPlaces &AFound);
  void SaveChangedNotes(const std::function<void(TSQLite3Database &)> &AAlso = nullptr);
  void Work();
  void NoticeProgress();
  void DrainHere();
  void RunWorkThreads();
  void PlanDownloadedAttachments();
  void SubmitCategoryDeletes();
  bool EndsWell() const;
  std::optional<TUserSettings> LastState(const TSyncEndTime &AEnd);
  void StoreRunEnd(const TSyncEndTime &AEnd);
  void Finish(const TSyncEndTime &AEnd);
  void AskForRoomRun();

  TQVSyncQuivetMainThread &fRun;
  TQuivetSyncAgent &fAgent;
  TQVBaseLocalObjectsStore &fStore;
  TQVBaseLocalNoteStore &fNotes;
  TQVBaseLocalCategoryStore &fCategories;
  TMainSyncData fData;
  TSyncWorkShared fShared;
  TSyncRunNotices fNotices;
  TLocalNoteLookup fNoteLookup;
  std::unique_ptr<TLocalCategoryLookup> fCategoryLookup;
  std::vector<TDeletedCategoryRow> fDeletedRows;
  // The run thread's reads of rows (the attachment planning), opened by the
  // local reads, whose first query pays for reading the schema off the
  // run's path, as they parse the statements of those reads; handed over by
  // their join.
  std::unique_ptr<TSQLite3Database> fReadDB;
  std::vector<int32_t> fDeletedRowsDone; // the service has them no more
  QString fStamp;
  bool fCompared = false; // the service's list was read and compared
  bool fDiskShort = false;
};

TSyncPlanContext TSyncRunBody::MakeContext() {
  TSyncPlanContext context;
  context.Notes = &fNotes;
  context.Categories = &fCategories;
  context.Agent = &fAgent;
  context.RunThread = &fRun;
  context.Now = [&controls = fAgent.TestControls()] {
    return NowDateTime() + double(controls.NowOffsetMs.load()) / (24.0 * 60 * 60 * 1000);
  };
  return context;
}

bool TSyncRunBody::SyncedBefore() {
  PRT_Category defaultPrivate = fCategories.DefaultPrivate();
  return defaultPrivate && !defaultPrivate->RemoteInfo.QuivetRemoteID.trimmed().isEmpty();
}

QString TSyncRunBody::ReadStamp() {
  std::unique_ptr<THttpSession> session = fAgent.NewSignedSession(&fRun);
  const QString stamp =
      session->Get(fAgent.SyncBase() + QStringLiteral("/v2/Meta/GetLastUpdateTime"));
  return IsSuccessStatus(session->ResponseCode()) ? stamp.trimmed() : QString();
}

bool TSyncRunBody::TokenRefused() {
  try {
    ReadStamp();
  } catch (const ETokenInvalid &) {
    return true;
  } catch (const std::exception &) {
  }
  return false;
}

// Unchanged: the stamp equals the one the last good run stored, and a full
// comparison was made within the last two hours.
bool TSyncRunBody::ServiceChanged(const QString &AStamp) {
  PUserSettings settings = fAgent.User() ? fAgent.User()->UserSetting() : nullptr;
  if (!settings || AStamp.isEmpty() || settings->LastRemoteMetaLastUpdateTime != AStamp)
    return true;
  return fAgent.Clock().now() - settings->RunTimeLastCheckRemoteMetaLastUpdateTick >
         ForcedCompareTicks;
}

bool TSyncRunBody::UpdateQuota() {
  TQVBaseQuivetUser *user = fAgent.User();
  if (!user)
    return false;
  try {
    user->UpdateUserMetaInfo(&fRun);
  } catch (const ETokenInvalid &) {
    throw; // the run ends as a sign-in error, as for its other requests
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

// An account whose quota is not known (total 0) is not over it.  A quota
// with room leaves the refusals counted so far (the background upload's)
// standing: the service refused them all the same.
void TSyncRunBody::RefreshQuota() {
  if (!UpdateQuota())
    return;
  TQVBaseQuivetUser *user = fAgent.User();
  const int64_t total = user->TotalQuota();
  if (total > 0 && user->UsedQuota() >= total && fAgent.SyncOverSizeFlag() < 1)
    fAgent.SetSyncOverSizeFlag(1);
}

// The quota and the service's list do not depend on each other: a run that
// refreshes the quota asks for both at once, the quota on the agent's kept
// thread for it, and waits for the later of the two instead of for their
// sum.  The quota is known before any task runs.
TMetadataRead TSyncRunBody::ReadService(bool ASyncedBefore) {
  std::optional<qvplatform::HostedTask> quota;
  if (ASyncedBefore)
    quota.emplace(fAgent.QuotaHost(), [this] { RefreshQuota(); });
  TMetadataRead read = RetrieveRemoteMetadata(fAgent, &fRun, fRun.SyncMetaParam(), ASyncedBefore,
                                              ASyncedBefore ? LaterSyncTries : FirstSyncTries);
  if (quota)
    quota->Join();
  return read;
}

// The creates of conflict copies go out only once their rows are saved.
// Downloaded notes' attachment rows go with them (WriteNoteRows).  AAlso
// writes rows of its own in the same transaction, after the notes'.
void TSyncRunBody::SaveChangedNotes(const std::function<void(TSQLite3Database &)> &AAlso) {
  std::vector<std::unique_ptr<TQVSyncTaskInfo>> creates;
  TAttachRowWrites attachRows;
  std::vector<PRT_Note> notes = fShared.TakeChangedNotes(creates, attachRows);
  if (notes.empty() && !AAlso)
    return;
  const bool downloads = !attachRows.empty();
  std::unique_ptr<TSQLite3Database> db;
  {
    // The record lock before the transaction, as every note save takes them.
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    db = fStore.BeginTransactionDB();
    fShared.Failures += WriteNoteRows(fStore, db.get(), notes, attachRows);
    if (db && AAlso)
      AAlso(*db);
  }
  // The commit waits for the disk and reads no record: the work threads take
  // the lock meanwhile.  A save elsewhere waits for the commit in SQLite.
  if (db)
    fStore.EndTransactionDB(std::move(db));
  if (downloads)
    qvplatform::killPoint("download-rows-committed");
  for (std::unique_ptr<TQVSyncTaskInfo> &create : creates)
    fData.UploadNewNotesList.AddTask(std::move(create));
}

// The categories made here since the last run go to the service before its
// stamp and its list are read, so that the stamp counts them and the list
// names them.  Their lookup is the creates' own: the run's lookups are
// loaded after them (LoadLookups).
void TSyncRunBody::SubmitNewCategories() {
  TLocalCategoryLookup lookup;
  std::vector<PRT_Category> minted;
  {
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    lookup.Load(fCategories, minted);
  }
  TQVSyncCategoryPlanner(fShared.Context, lookup).SubmitNew();
}

// Both lookups in one hold of the record lock: every note the planning sees
// has its category in the category lookup.
void TSyncRunBody::LoadLookups() {
  std::vector<PRT_Category> mintedCategories;
  std::vector<PRT_Note> mintedNotes;
  {
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    fCategoryLookup = std::make_unique<TLocalCategoryLookup>();
    fCategoryLookup->Load(fCategories, mintedCategories);
    fNoteLookup.Load(fNotes, mintedNotes);
  }
  for (PRT_Note note : mintedNotes)
    fShared.NoteChanged(note);
}

// The local reads that open the planning, beside the run thread so that
// they run while the run thread reads the service: the requests stay on the
// run thread because it already has a core, and the reads go to the agent's
// kept batch thread for them, since a thread made now may wait milliseconds
// for a core on a busy machine, a normal thread woken may take the run
// thread's core for as long as the reads run, and the requests are the
// run's longest path.
void TSyncRunBody::ReadLocal(bool ASyncedBefore) {
  LoadLookups();
  fReadDB = fStore.OpenObjectsDB();
  if (fReadDB) {
    fDeletedRows = ReadDeletedCategoryRows(*fReadDB);
    if (TQVBaseLocalAttachStore *attachs = AttachStoreOf(fShared.Context))
      PrepareAttachRowReads(*attachs, *fReadDB);
  }
  if (ASyncedBefore)
    TQVSyncNotePlanner(fShared.Context, fData, fNoteLookup).GenerateLocalNewNoteTasks();
}

// Planning up to the queues; false when the run ends here.  The local reads
// begin once the new categories are in and run while the service is read
// (rule 5 keeps them valid); they are joined before anything they fill is
// read or freed, also when this raises.
bool TSyncRunBody::Plan() {
  const bool syncedBefore = SyncedBefore();
  if (syncedBefore)
    SubmitNewCategories();
  qvplatform::HostedTask localReads(fAgent.LocalReadsHost(),
                                    [this, syncedBefore] { ReadLocal(syncedBefore); });
  const QString stamp = ReadStamp();
  const bool changed = !syncedBefore || ServiceChanged(stamp);
  TMetadataRead read;
  if (!syncedBefore)
    fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Execute first sync"));
  if (changed)
    read = ReadService(syncedBefore);
  localReads.Join();
  TQVSyncNotePlanner notePlanner(fShared.Context, fData, fNoteLookup);
  if (Stopped())
    return false;
  if (changed && !read.Metadata) {
    fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Execute first retrieve remote fail"));
    const uint32_t code = read.ResponseCode == 401                    ? 401
                          : !syncedBefore && read.ResponseCode == 200 ? 200
                                                                      : 404;
    fRun.SetFailed(syncErrNetwork, code);
    return false;
  }
  std::optional<TRemoteNoteIndex> listed;
  TFoundPlaces found; // where the removal check found the notes in the list
  if (read.Metadata)
    listed.emplace(read.Metadata->Notes);
  if (listed && !ConfirmRemovals(*listed, read.Metadata->Change, syncedBefore, found)) {
    fRun.SetFailed(syncErrNetwork, 404);
    return false;
  }
  if (read.Metadata) {
    OrderRemoteCategories(read.Metadata->Remote);
    TQVSyncCategoryPlanner categories(fShared.Context, *fCategoryLookup);
    categories.MergeRemoteCategories(read.Metadata->Remote, fDeletedRows);
    // A first run creates every category here; a later one only those made
    // between its creates and its lookups, before their notes go up.
    categories.SubmitNew();
    if (!syncedBefore)
      notePlanner.GenerateLocalNewNoteTasks();
  } else {
    TQVSyncCategoryPlanner(fShared.Context, *fCategoryLookup).SubmitChanged();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(fAgent.StoreLock());
    fCategories.FixCategorys();
  }
  if (listed)
    notePlanner.GenerateSyncNoteTasks(*listed, &found);
  else
    notePlanner.GenerateLocalUpdateNoteTasks();
  PlanAttachmentTasks(fShared.Context, fData, fReadDB.get());
  for (PRT_Note note : fData.ChangedNotes)
    fShared.NoteChanged(note);
  fData.ChangedNotes.clear();
  // The planning's category and note rows go in one transaction: the run
  // waits for one commit instead of two before its first request for notes.
  SaveChangedNotes([this](TSQLite3Database &ADB) { fCategories.SaveChanges(&ADB); });
  fStamp = stamp;
  fCompared = read.Metadata != nullptr;
  if (Stopped())
    return false;
  fNotices.PlannedRefresh();
  return true;
}

// A list that would remove most of the account's notes here is read once
// more; the run goes on only when the second read names the same notes as
// gone.  Otherwise it ends as a failed read and removes nothing.
bool TSyncRunBody::ConfirmRemovals(const TRemoteNoteIndex &AListed, const TListChange &AChange,
                                   bool ASyncedBefore, TFoundPlaces &AFound) {
  int32_t synced = 0;
  const int32_t gone = CountGoneFromService(fNoteLookup, AListed, synced, &AFound, &AChange);
  fNoteLookup.KeepFound(AFound, AChange.Read);
  if (!IsMassRemoval(gone, synced))
    return true;
  const TMetadataRead again =
      RetrieveRemoteMetadata(fAgent, &fRun, fRun.SyncMetaParam(), ASyncedBefore, 1);
  if (!again.Metadata)
    return false;
  int32_t syncedAgain = 0;
  return CountGoneFromService(fNoteLookup, TRemoteNoteIndex(again.Metadata->Notes), syncedAgain) ==
         gone;
}

void TSyncRunBody::NoticeProgress() {
  const int32_t notesLeft = fData.UploadNewNotesList.TotalTaskCount() +
                            fData.UploadUpdateNotesList.TotalTaskCount() +
                            fData.DownloadNotesList.TotalTaskCount();
  fNotices.Cycle(fShared.DownloadedSinceNotice.exchange(0), notesLeft > 0);
}

// A few tasks are done here, as one work thread would do them; what they
// leave (the creates of conflict copies wait for their rows) goes to the
// pool, with the notice a work thread's end would give.  Without such work
// the run's last refresh, which rides with its end, shows what came.
void TSyncRunBody::DrainHere() {
  TQVSyncQuivetWorkThread(fShared, fReadDB.get()).Drain();
  fShared.CommitHandedBodies();
  if (fShared.PendingCount() == 0)
    return;
  NoticeProgress();
  SaveChangedNotes();
}

// The pool: one thread per 300 pending tasks, one to four; three more
// whenever all have ended while work is left.  All are joined here.
void TSyncRunBody::RunWorkThreads() {
  const int32_t fixed = fAgent.TestControls().WorkThreads.load();
  if (fixed == 0 && fShared.PendingCount() <= TasksDoneHere)
    DrainHere();
  if (Stopped() || fShared.PendingCount() == 0)
    return;
  TThreadEndSignal ended; // outlives the threads that raise it
  std::vector<std::unique_ptr<TQVSyncQuivetWorkThread>> threads;
  auto startThreads = [&](int32_t ACount) {
    for (int32_t i = 0; i < ACount && !Stopped(); ++i) {
      threads.push_back(std::make_unique<TQVSyncQuivetWorkThread>(fShared));
      ended.Watch(*threads.back());
      threads.back()->Start();
    }
  };
  startThreads(fixed > 0
                   ? fixed
                   : std::clamp(fShared.PendingCount() / TasksPerWorkThread, 1, MaxWorkThreads));
  auto lastSave = std::chrono::steady_clock::now();
  while (!Stopped() && fShared.PendingCount() > 0) {
    ended.Wait(CyclePause);
    // Read before the commit: a thread that ended has handed its last batch.
    const bool allEnded = std::all_of(threads.begin(), threads.end(),
                                      [](const auto &AThread) { return AThread->Finished(); });
    fShared.CommitHandedBodies();
    if (std::chrono::steady_clock::now() - lastSave >= RowSavePause) {
      SaveChangedNotes();
      lastSave = std::chrono::steady_clock::now();
    }
    NoticeProgress();
    if (allEnded && fShared.PendingCount() > 0) {
      SaveChangedNotes(); // the creates of conflict copies wait for their rows
      startThreads(fixed > 0 ? fixed : 3);
    }
  }
  threads.clear(); // stops what still runs and joins every thread
  fShared.CommitHandedBodies();
}

// The attachments of notes downloaded by this run are planned once their
// notes are in: the attachment planning reads each note's rows, which are
// written with their notes'.
void TSyncRunBody::PlanDownloadedAttachments() {
  std::vector<PRT_Note> downloaded = fShared.TakeDownloadedNotes();
  if (downloaded.empty() || Stopped())
    return;
  if (fShared.HoldsRowWrites())
    SaveChangedNotes();
  fData.PlannedNotes.clear();
  for (PRT_Note note : downloaded)
    fData.PlannedNotes[note->BaseObj.ObjMemID] = nullptr;
  PlanAttachmentTasks(fShared.Context, fData, fReadDB.get());
}

// The rows of the last round wait for the run's end (StoreRunEnd); between
// rounds they are saved, as the creates of conflict copies wait for them.
void TSyncRunBody::Work() {
  if (fShared.PendingCount() > 0)
    RunWorkThreads();
  PlanDownloadedAttachments();
  if (fShared.PendingCount() == 0)
    return;
  SaveChangedNotes();
  RunWorkThreads();
}

// Only the service is asked here; the rows follow in the run's last
// transaction.
void TSyncRunBody::SubmitCategoryDeletes() {
  fDeletedRowsDone =
      TQVSyncCategoryPlanner(fShared.Context, *fCategoryLookup).SubmitDeleted(fDeletedRows);
}

// No task failed, the disk had room and the run was not stopped.
bool TSyncRunBody::EndsWell() const {
  return fShared.Failures.load() == 0 && !fDiskShort && !Stopped();
}

// The account's last state as a run that ends well leaves it.  The windows
// own the settings, so the copy is taken on the UI thread; the stamp is
// stored only by a run that finished every task (rule 1).
std::optional<TUserSettings> TSyncRunBody::LastState(const TSyncEndTime &AEnd) {
  PUserSettings settings = fAgent.User() ? fAgent.User()->UserSetting() : nullptr;
  TUserSettings state;
  if (!settings || !fRun.QVSync1(&fRun, [&] { state = *settings; }))
    return std::nullopt;
  state.SyncLastEndTime = AEnd.Shown;
  state.SyncLastEndTime2 = AEnd.DateTime;
  if (fShared.Incomplete.load() == 0)
    state.LastRemoteMetaLastUpdateTime = fStamp;
  return state;
}

// The last rows of the run, its category changes and, when it ends well,
// the account's last state go to disk in one commit: the end costs one sync
// of the database, and the stamp is never on disk without the rows it
// stands for.  A row that fails to save leaves the last state out.
void TSyncRunBody::StoreRunEnd(const TSyncEndTime &AEnd) {
  const std::optional<TUserSettings> state = EndsWell() ? LastState(AEnd) : std::nullopt;
  SaveChangedNotes([&](TSQLite3Database &ADB) {
    fCategories.SaveChanges(&ADB);
    for (int32_t id : fDeletedRowsDone)
      MarkDeletedCategoryRowDone(ADB, id);
    if (state && EndsWell()) {
      TDBIni ini(&ADB);
      SaveUserLastState(*state, ini);
    }
  });
}

void TSyncRunBody::Finish(const TSyncEndTime &AEnd) {
  if (fShared.Failures.load() > 0) {
    // A request refused for the sign-in failed like any other; an expired
    // token refuses this one too, and then the run ends as a sign-in error.
    fRun.SetFailed(syncErrNetwork, TokenRefused() ? 401 : 0);
    return;
  }
  if (fDiskShort) {
    fRun.SetFailed(syncErrDiskError, 1001, SyncMsgDiskFull);
    return;
  }
  fRun.SetEndTime(AEnd);
  PUserSettings settings = fAgent.User() ? fAgent.User()->UserSetting() : nullptr;
  if (settings && fShared.Incomplete.load() == 0 && !Stopped()) {
    settings->LastRemoteMetaLastUpdateTime = fStamp;
    // Only a full comparison restarts the two hours.
    if (fCompared)
      settings->RunTimeLastCheckRemoteMetaLastUpdateTick = fAgent.Clock().now();
  }
}

void TSyncRunBody::Execute() {
  fAgent.ResetLocalDiskSizeLimited();
  const int32_t forcedShort = fAgent.TestControls().DiskShort.load();
  if (forcedShort >= 0 ? forcedShort == 1 : fStore.CheckDiskFreeSpaceIsLimited()) {
    fAgent.RaiseLocalDiskSizeLimited();
    fDiskShort = true;
  }
  if (!fAgent.BeginRunPlanning(fRun))
    return;
  // Submissions wait until the run's records are its own no more.
  struct TGate {
    TQuivetSyncAgent &Agent;
    ~TGate() { Agent.EndRunPlanning(); }
  } gate{fAgent};
  if (!Plan())
    return;
  Work();
  if (!Stopped())
    SubmitCategoryDeletes();
  const TSyncEndTime end = TSyncEndTime::Now();
  StoreRunEnd(end);
  if (Stopped())
    return;
  fRun.SetEndNotice(fNotices.RefreshAllCall());
  Finish(end);
  if (fAgent.SyncOverSizeFlag() > 0)
    fRun.SetAfterEnd([this] { AskForRoomRun(); });
}

// After a run refused for quota: once the service has counted what this run
// sent, a quota with room asks for one more run.
void TSyncRunBody::AskForRoomRun() {
  if (!PauseUnlessStopped(fRun, QuotaSettlePause))
    return;
  TQVBaseQuivetUser *user = fAgent.User();
  if (!UpdateQuota() || user->UsedQuota() + 2 >= user->TotalQuota())
    return;
  const int64_t used = user->UsedQuota();
  const int64_t total = user->TotalQuota();
  fRun.QVSync1(&fRun, [this, used, total] { fAgent.QueueQuotaResync(used, total); });
}

} // namespace

void RunSyncBody(TQVSyncQuivetMainThread &ARun) {
  if (!ARun.Agent().LocalStore() || !ARun.Agent().LocalStore()->Notes() ||
      !ARun.Agent().LocalStore()->Categories())
    return;
  auto body = std::make_shared<TSyncRunBody>(ARun);
  body->Execute();
  ARun.FreeAfterEnd(std::move(body));
}
