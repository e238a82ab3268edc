// The sync agent of one account: starts and stops sync runs, and tells the
// user how a run ended.  The remote operations of the base are left to the
// classes that speak to the service.
//
// Threads and ownership:
//   1. The agent owns its run (std::unique_ptr) and joins it before freeing
//      it; no run frees itself, and none is given up while it runs.  A run
//      that told its end is set aside and joined when the next run starts,
//      the sync stops or the agent goes: its thread is then still leaving
//      (freeing the body's lookups, handing its stack back to the system),
//      which the UI thread need not wait for (quivet_syncrun.h, invariant 4).
//   2. At most one run lives at a time.  SyncAll while a run younger than
//      three seconds is busy drops the request; against an older run it asks
//      that run to stop and starts the new run (with the newest meta
//      parameter) only once the old one has ended and been joined.
//   3. The run's registration (SyncMainThread) names only runs; a submit
//      thread never takes it, so the run's end cannot clear a registration
//      that belongs to another thread, and StopSync stops both.
//   4. A run tells the agent that it ended through a call posted to the UI
//      thread; the call carries a token of the agent's life and does nothing
//      once the agent is gone.
//   5. All public entry points run on the UI thread.
//   6. Every run runs on the agent's kept thread for runs
//      (platform/threadhost.h) when it is free, and so do its local reads and
//      its quota refresh on kept threads of their own, so that each starts
//      with a wake-up rather than the creation of a thread, which a loaded
//      machine delays by a millisecond or more.
//   7. The agent's sessions (runs, work threads, submissions) share one
//      pool of idle HTTP clients (thttpsession.h, idea 6), kept from one run
//      to the next: a run reaches the service over connections that are
//      already open.  A session holds the stop flag of the thread it was
//      made for while it lives; the pool clears it when the session ends.
//
// The outcome (SyncDoNotifySyncStatus_Finished) follows the session's
// status: a run that set no error ends "数据同步成功。"; a failed one shows its
// message, or "网络通信错误，请重试。" when it has none; a 401 clears the token
// and forces a new sign-in once.
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/threadhost.h"
#include "sync/quivet_noteflights.h"
#include "sync/quivet_syncmetadata.h"
#include "sync/quivet_syncrun.h"
#include "sync/quivet_syncsubmit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class THttpClientPool;
class THttpSession;
class TQVSyncNoteMerger;

namespace qvplatform {
class TickClock;
}

// How long a run is left alone by a new SyncAll.
constexpr uint32_t SyncRestartGraceTicks = 3000;
// How long StopSync waits for a run to end before it returns.
constexpr std::chrono::milliseconds SyncStopWait{2050};

extern const QString SyncMsgSuccess;      // "数据同步成功。"
extern const QString SyncMsgNetworkError; // "网络通信错误，请重试。"
extern const QString SyncMsgRelogin;      // "您的登录信息已无效，请重新登录。"
extern const QString SyncMsgOverSize;     // "云端空间不足，部分笔记未同步"

// Test controls of the headless account driver (tools/qvaccount), read by
// every run; the client sets none, and each is off until set.  Tick-based
// timers follow the clock the agent is given.
struct TSyncTestControls {
  std::atomic<int64_t> NowOffsetMs{0}; // added to the planning's local time
  std::atomic<int32_t> WorkThreads{0}; // > 0: the run's threads, in place of one per 300 tasks
  std::atomic<int32_t> DiskShort{-1};  // 0 or 1: the free-disk check's answer; -1: ask
};

class TQuivetSyncAgent : public TQVBaseQuivetSyncAgent {
public:
  TQuivetSyncAgent(TQVBaseQuivetUser *AUser, const qvplatform::TickClock &AClock);
  // Stops and joins the run.
  ~TQuivetSyncAgent() override;

  // The work of every run this agent starts.
  void SetRunBody(TQVSyncQuivetMainThread::TRunBody ABody) { fRunBody = std::move(ABody); }
  const qvplatform::TickClock &Clock() const { return fClock; }

  void SyncAll(const QString &ASyncMetaParam) override;
  void StopSync() override;
  // True while a run lives (started and not yet joined).
  bool IsRunAlive() const { return fRun != nullptr; }
  // The text the end of the last run reported (success, its error, the
  // re-login hint); empty before any run and after a stopped one.
  const QString &LastOutcome() const { return fLastOutcome; }
  TSyncTestControls &TestControls() { return fTestControls; }

  // How a run ended, as its end notification saw it: for a caller that
  // waits for the run its request started (the account driver).
  enum class TRunOutcome { Ok, Error, Stopped };
  struct TRunEnd {
    uint64_t Serial = 0; // the run's RunSerial; 0: no run ended yet
    TRunOutcome Outcome = TRunOutcome::Stopped;
  };
  // The serial of the last run started (runs count from 1).
  uint64_t RunSerial() const { return fRunSerial; }
  // A SyncAll is waiting for the old run to end before its own starts.
  bool IsRestartQueued() const { return fPendingRun.has_value(); }
  const TRunEnd &LastRunEnd() const { return fLastRunEnd; }

  int32_t SyncOverSizeFlag() const { return fSyncOverSizeFlag.load(); }
  void SetSyncOverSizeFlag(int32_t AValue) { fSyncOverSizeFlag.store(AValue); }
  // A refusal for want of room.  One that the background upload met (AFrom
  // its thread) is told at once and kept for the next run, which starts
  // with it: that run holds back new uploads, tells the refusal at its end
  // and asks for a run of its own once the quota has room.
  void SyncHandleSizeOverFlowError(TQVBaseSyncThread *AFrom = nullptr);
  int32_t TakeBackgroundOverSize() { return fBackgroundOverSize.exchange(0); }
  // The over-size notice: the balloon and, over a shown main window, the
  // hint.  UI thread.
  void TellOverSize();
  int32_t LocalDiskSizeLimited() const { return fLocalDiskSizeLimited.load(); }
  void RaiseLocalDiskSizeLimited() { ++fLocalDiskSizeLimited; }
  void ResetLocalDiskSizeLimited() { fLocalDiskSizeLimited.store(0); }

  // The one lock of the account's shared records for the sync threads: held
  // only while records and store lists change, never across an HTTP call or
  // a call into the UI thread.
  // It is the local store's record lock, which the store's note saves (the
  // editor's included) take as well.
  std::recursive_mutex &StoreLock() const {
    return LocalStore() ? LocalStore()->RecordLock() : fStoreLock;
  }
  // The kept threads of a run's local reads and of its quota refresh (idea 6).
  qvplatform::ThreadHost &LocalReadsHost() { return fLocalReadsHost; }
  qvplatform::ThreadHost &QuotaHost() { return fQuotaHost; }
  // The blocks the run's metadata reads fill, kept between runs; only the
  // run's thread uses them, and one run lives at a time.
  TMetadataBuffers &MetadataBuffers() { return fMetadataBuffers; }
  // The same for the blocks of the run's lookup of the local notes.
  TLocalNoteLookup::TBuffers &NoteLookupBuffers() { return fNoteLookupBuffers; }
  // On the UI thread, from a run that ended over quota while the refreshed
  // quota has room: one automatic run follows, once per quota figure.
  void QueueQuotaResync(int64_t AUsedQuota, int64_t ATotalQuota);

  // Every change of a note moves its change generation (MarkNoteSyncUpdate)
  // before the note is handed over; the hand-over itself does not, so a
  // note handed over again without a change keeps the reply of the upload
  // that is out.  A reply or a download is taken as the note's synced state
  // only when the generation did not move while the request was out, so a
  // change made meanwhile stays pending.
  void SyncSubmitNotes(PNoteNodeList ANoteList) override;
  void SyncSubmitNote(int32_t ANoteLocalID, PRT_Note ANote,
                      PAttachNodeList AttachNodeList) override;
  void SyncSubmitCategory(int32_t ACategoryLocalID, PRT_Category ACategory) override;
  static uint64_t NoteChangeGeneration(const TRT_Note *ANote) {
    return ANote ? ANote->ChangeGeneration.load() : 0;
  }
  // True while a submit thread lives.
  bool IsSubmitAlive() const { return fSubmitThread && !fSubmitThread->Finished(); }
  bool IsSubmitting() override;

  // The submit thread's side of the submit lists: the next item, categories
  // first; with AEndWhenEmpty an empty take also ends the thread's turn, so
  // an item queued after it starts a new thread.
  bool TakeSubmitItem(TSubmitItem &AItem, bool AEndWhenEmpty);
  void SubmitThreadEnded();
  // The gate between runs and submissions: a submission waits while a run
  // plans and works, and a run waits for the submission out; false when
  // AThread was stopped while it waited.
  bool BeginSubmission(const TQVBaseThread &AThread);
  void EndSubmission();
  bool BeginRunPlanning(const TQVBaseThread &AThread);
  void EndRunPlanning();

  // Remote note operations.  On 412 the update runs the conflict decision
  // (quivet_notemerger.h) instead of sending the body over the other
  // client's change; a create answered 409 keeps the note pending.
  bool CreateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                        PHttpResponse AHttpResponse, PRT_Note ANote) override;
  bool UpdateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                        PHttpResponse AHttpResponse, PRT_Note ANote) override;
  bool DeleteRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                        PHttpResponse AHttpResponse, PRT_Note ANote) override;
  // Adds the JSON text of every note of the reply to ANotes; true when the
  // reply was read whole (a cut or refused reply adds nothing).
  bool DownloadRemoteNotes(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                           PHttpResponse AHttpResponse, const QString &ANoteRemoteIds,
                           QStringList *ANotes) override;
  // The same read giving the reply's notes as they stand, so that a caller
  // that reads them reads no JSON text twice.
  bool DownloadRemoteNotes(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                           PHttpResponse AHttpResponse, const QString &ANoteRemoteIds,
                           QJsonArray *ANotes);

  // Empties the service's trash of the account; true on 2xx.
  bool EmptyTrash(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                  PHttpResponse AHttpResponse) override;

  // Remote category operations.  Create and update send the direct
  // parent's service id, creating a new parent first.
  bool CreateRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                            PHttpResponse AHttpResponse, PRT_Category ACategory) override;
  bool UpdateRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                            PHttpResponse AHttpResponse, PRT_Category ACategory) override;
  bool DeleteRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                            PHttpResponse AHttpResponse, PRT_Category ACategory) override;

  // Remote attachment operations (quivet_remoteattachments.cpp).  A
  // download replaces the attachment's file only when the whole body came;
  // a 412 on an update keeps the local change.
  bool CreateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                          PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse, PRT_Attach Attach,
                          PLocalMetaAttachInfo AttachMeta) override;
  bool UpdateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                          PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                          PRT_Attach Attach) override;
  bool DeleteRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                          PHttpResponse AHttpResponse, PRT_Attach Attach) override;
  bool DownloadRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                            PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                            const QString &AUrl, int32_t AttachLocalID) override;
  // The link rewriter of uploads (quivet_uploadlinks.cpp): a
  // "tovik://attachment/<name>" address becomes the service url of the
  // attachment of that name in AttachNodeList, once it has one.
  static void DoUploadNote_LocalUrlReplace(PAttachNodeList AttachNodeList, QString &Aurl);
  // Before ANote goes up (submit thread, work threads): its body's links to
  // its uploaded attachments point at their service urls; true when the
  // body changed.  Takes the record lock itself.  AsEdit: a change moves the
  // note's change generation, for a rewrite that an upload already out
  // does not carry.
  bool ReplaceNoteLocalLinks(PRT_Note ANote, bool AsEdit = false);
  // True when a file of ASize bytes is below the account's attachment limit.
  bool CheckAttachSyncSize(int64_t ASize) const;

  // One attachment upload as it goes out (quivet_remoteattachments.cpp).
  struct TAttachUpload;

  // One line of the sync's log (source "quivet.synclogic", kept in release
  // builds).  Callers never pass a token, a password or a note body.
  void SyncLog(const QString &ALine) const;

  // DefApiProto + the sync host.
  QString SyncBase() const;
  // A session to the service signed with this account's token; a run's
  // stop ends its transfers.
  std::unique_ptr<THttpSession> NewSignedSession(TQVBaseSyncThread *ARunThread);

  // The two notifications of a run, on the UI thread.
  void SyncDoNotifySyncStatus_Syncing();
  void SyncDoNotifySyncStatus_Finished(const TQVSyncQuivetMainThread &ARun);

private:
  void StopRun();
  void StopSubmit();
  void QueueSubmitItems(std::deque<int32_t> &AList, const std::vector<int32_t> &ALocalIDs);
  bool PassGate(const TQVBaseThread &AThread, const bool &ABlockedBy, bool &ASet);
  void StartRun(const QString &ASyncMetaParam);
  void ShiftRunTimes();
  // Joins and frees a run whose Execute has ended; true when none lives.
  bool ReapRun();
  void JoinEndedRun();
  void OnRunEnded(uint64_t ARunSerial);
  void ShowOutcome(const QString &AMessage);
  void RememberSyncEnd(const TQVSyncQuivetMainThread &ARun);
  std::unique_ptr<THttpSession> NewSession(TQVBaseSyncThread *ARunThread);
  THttpSession &SessionFor(TBaseHttpSession *ASession, TQVBaseSyncThread *ARunThread,
                           std::unique_ptr<THttpSession> &AOwn);
  // The note's wire object; nullopt when its body may not go up yet (a
  // locked note whose plain body cannot be encrypted here, a body file that
  // cannot be read).
  std::optional<QJsonObject> NoteBody(PRT_Note ANote, bool ACreate);
  QString ParentRemoteID(TQVBaseSyncThread *ARunThread, THttpSession &ASession,
                         PRT_Category ACategory);
  void AcceptNoteReply(PRT_Note ANote, uint64_t AGeneration);
  bool AdoptCreatedNote(TQVBaseSyncThread *ARunThread, PRT_Note ANote, const QString &ASentContent,
                        uint64_t AGeneration);
  bool PostNoteUpdate(THttpSession &ASession, PHttpResponse AHttpResponse, PRT_Note ANote,
                      uint64_t AGeneration);
  bool SendAttach(THttpSession &ASession, TAttachUpload &AUpload);
  void AcceptAttachReply(TAttachUpload &AUpload, const QJsonObject &AReply);
  bool SolveStaleAttach(TQVBaseSyncThread *ARunThread, THttpSession &ASession,
                        TAttachUpload &AUpload);
  QJsonObject GetAttachObject(THttpSession &ASession, const QString &AId);
  // The editor's record of the attachment takes the new version, on the UI
  // thread, so that its next save does not send a stale one.
  void TellEditorAttachVersion(int32_t AttachID, const QString &AVersion);
  bool SolveUpdateConflict(TQVBaseSyncThread *ARunThread, PHttpResponse AHttpResponse,
                           PRT_Note ANote, uint64_t AGeneration);
  void SaveDecidedRows(TQVSyncNoteMerger &AMerger, PRT_Note ANote, PRT_Note AServiceCopy);

  const qvplatform::TickClock &fClock;
  TQVSyncQuivetMainThread::TRunBody fRunBody;
  // Kept threads (idea 6); they outlive the runs they host.
  qvplatform::ThreadHost fRunHost;
  qvplatform::ThreadHost fLocalReadsHost{qvplatform::ThreadHost::Scheduling::Batch};
  qvplatform::ThreadHost fQuotaHost{qvplatform::ThreadHost::Scheduling::Batch};
  std::unique_ptr<TQVSyncQuivetMainThread> fRun;
  uint64_t fRunSerial = 0;                            // of fRun; names the run in its end call
  std::unique_ptr<TQVSyncQuivetMainThread> fEndedRun; // told its end; not joined yet
  std::optional<QString> fPendingRun; // meta parameter of a run asked for while one ended
  std::shared_ptr<TQuivetSyncAgent *> fLife;
  std::shared_ptr<THttpClientPool> fHttpPool;
  TMetadataBuffers fMetadataBuffers;
  TLocalNoteLookup::TBuffers fNoteLookupBuffers;
  std::atomic<int32_t> fSyncOverSizeFlag{0};
  std::atomic<int32_t> fBackgroundOverSize{0}; // refusals since the last run began
  std::atomic<int32_t> fLocalDiskSizeLimited{0};
  mutable std::recursive_mutex fStoreLock; // without a local store
  std::mutex fSubmitTaskLock;              // the two lists and fSubmitRunning
  std::deque<int32_t> fSubmitCategoryTaskList;
  std::deque<int32_t> fSubmitNoteTaskList;
  bool fSubmitRunning = false;
  std::unique_ptr<TQVSyncQuivetSubmitThread> fSubmitThread;
  std::mutex fGateLock;
  std::condition_variable fGate;
  bool fRunPlanning = false;
  bool fSubmitting = false;
  std::optional<std::pair<int64_t, int64_t>> fLastResyncQuota;
  QString fLastOutcome;
  TRunEnd fLastRunEnd;
  TSyncTestControls fTestControls;
  TNoteFlights fNoteFlights; // notes going up now, each at most once
};
