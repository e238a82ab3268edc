// The sync agent of one account (see quivet_syncagent.h).
#include "sync/quivet_syncagent.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/settings/tusersettings.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"
#include "sync/quivet_syncnotices.h"
#include "sync/quivet_syncrunbody.h"
#include "sync/thttpsession.h"

const QString SyncMsgSuccess = QStringLiteral("数据同步成功。");
const QString SyncMsgNetworkError = QStringLiteral("网络通信错误，请重试。");
const QString SyncMsgRelogin = QStringLiteral("您的登录信息已无效，请重新登录。");
const QString SyncMsgOverSize = QStringLiteral("云端空间不足，部分笔记未同步");

namespace {

constexpr int32_t ReloginHintTicks = 2000;
constexpr int32_t ReloginDelay = 2000;
constexpr int32_t OverSizeHintMs = 5000;

} // namespace

TQuivetSyncAgent::TQuivetSyncAgent(TQVBaseQuivetUser *AUser, const qvplatform::TickClock &AClock)
    : TQVBaseQuivetSyncAgent(AUser), fClock(AClock), fRunBody(RunSyncBody),
      fLife(std::make_shared<TQuivetSyncAgent *>(this)),
      fHttpPool(std::make_shared<THttpClientPool>()) {}

TQuivetSyncAgent::~TQuivetSyncAgent() {
  fPendingRun.reset();
  fSubmitThread.reset();
  if (fRun) {
    fRun->NotifyTerminate();
    fRun->WaitFor();
    ClearSyncMainThread(fRun.get());
    fRun.reset();
  }
  JoinEndedRun();
}

void TQuivetSyncAgent::SyncLog(const QString &ALine) const {
  if (App())
    App()->QVLog(QStringLiteral("quivet.synclogic"), ALine, true, 0);
}

void TQuivetSyncAgent::SyncAll(const QString &ASyncMetaParam) {
  SyncLog(QStringLiteral("[TQuivetSyncAgent.SyncAll]"));
  if (fRun && !ReapRun()) {
    if (fClock.now() - SyncData().SyncBeginTick <= SyncRestartGraceTicks)
      return;
    // The old run must end and be joined before the new one starts.
    fPendingRun = ASyncMetaParam;
    StopRun();
    if (!ReapRun())
      return;
    fPendingRun.reset();
  }
  StartRun(ASyncMetaParam);
}

void TQuivetSyncAgent::StopSync() {
  SyncLog(QStringLiteral("[TQuivetSyncAgent.StopSync]"));
  StopSubmit();
  StopRun();
}

void TQuivetSyncAgent::StopRun() {
  JoinEndedRun(); // a stopped agent leaves no thread behind that still frees
  if (!fRun)
    return;
  fRun->NotifyTerminate();
  fRun->WaitFor(SyncStopWait);
  ReapRun();
}

bool TQuivetSyncAgent::ReapRun() {
  if (!fRun)
    return true;
  if (!fRun->Finished())
    return false;
  fRun->WaitFor();
  ClearSyncMainThread(fRun.get());
  fRun.reset();
  return true;
}

void TQuivetSyncAgent::JoinEndedRun() {
  if (!fEndedRun)
    return;
  fEndedRun->WaitFor();
  fEndedRun.reset();
}

void TQuivetSyncAgent::StartRun(const QString &ASyncMetaParam) {
  JoinEndedRun();
  SyncLog(QStringLiteral("[TQuivetSyncAgent.SyncAll][MainSyncThread]"));
  fRun = std::make_unique<TQVSyncQuivetMainThread>(User(), *this, fRunBody);
  fRun->SetSyncAgent(this);
  fRun->SetSyncMetaParam(ASyncMetaParam);
  fRun->SetSyncMode(syncModeAll);
  SetSyncMainThread(fRun.get());
  ShiftRunTimes();
  std::weak_ptr<TQuivetSyncAgent *> life = fLife;
  fRun->SetOnEnded([life, serial = ++fRunSerial] {
    if (auto agent = life.lock())
      (*agent)->OnRunEnded(serial);
  });
  // Told here rather than by the run, which would wait for this thread to
  // tell it; the run's end notification comes through this thread's queue,
  // so it follows.
  SyncDoNotifySyncStatus_Syncing();
  if (!fRun->Start(fRunHost)) {
    // The system gave no thread: the run ends failed, not left syncing.
    fRun->SetFailed(syncErrNetwork, 0);
    SyncDoNotifySyncStatus_Finished(*fRun);
    ClearSyncMainThread(fRun.get());
    fRun.reset();
  }
}

void TQuivetSyncAgent::ShiftRunTimes() {
  TQVBaseQuivetSyncData &data = SyncData();
  data.SyncLastBeginDateTime = data.SyncBeginDateTime;
  data.SyncLastEndDateTime = data.SyncEndDateTime;
  data.SyncBeginDateTime = NowDateTime();
  data.SyncEndDateTime = 0;
  data.SyncBeginTick = fClock.now();
  data.SyncEndTick = 0;
}

// The run posts this as the last step of its Execute: nothing of the run is
// left to wait for but its thread's exit, and the join leaves that for later.
void TQuivetSyncAgent::OnRunEnded(uint64_t ARunSerial) {
  if (!fRun || ARunSerial != fRunSerial)
    return;
  ClearSyncMainThread(fRun.get());
  fEndedRun = std::move(fRun);
  if (!fPendingRun)
    return;
  const QString meta = *fPendingRun;
  fPendingRun.reset();
  StartRun(meta);
}

void TQuivetSyncAgent::QueueQuotaResync(int64_t AUsedQuota, int64_t ATotalQuota) {
  const std::pair<int64_t, int64_t> quota{AUsedQuota, ATotalQuota};
  // A 413 that is not about the quota would otherwise start a run after
  // every run.
  if (fLastResyncQuota == quota)
    return;
  fLastResyncQuota = quota;
  if (!fPendingRun)
    fPendingRun = QStringLiteral("m=a");
}

void TQuivetSyncAgent::SyncDoNotifySyncStatus_Syncing() {
  TSyncSession &session = SyncSession();
  ResetSyncSession(session);
  session.SyncingStatus = syncingStatusProcing;
  session.SyncBeginDateTime = NowDateTime();
  session.SyncErrorType = syncErrNone;
  session.SyncErrorCode = 0;
  session.SyncErrorMessage.clear();
  if (App() && App()->UI())
    App()->UI()->NotifySyncStatusChange();
  if (PUserSettings settings = User() ? User()->UserSetting() : nullptr)
    settings->SyncLastBeginTime2 = NowDateTime();
}

// The main window and the note windows show this time as "最后同步: ...".
// The run's body stored the same time with its last rows, so that a restart
// shows it too, and the UI thread does not wait for the disk here.
void TQuivetSyncAgent::RememberSyncEnd(const TQVSyncQuivetMainThread &ARun) {
  PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  if (!settings)
    return;
  settings->SyncLastEndTime = ARun.EndTime().Shown;
  settings->SyncLastEndTime2 = ARun.EndTime().DateTime;
}

void TQuivetSyncAgent::SyncDoNotifySyncStatus_Finished(const TQVSyncQuivetMainThread &ARun) {
  TSyncSession &session = SyncSession();
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  QString message;
  PostMainFormNotice(App(), QuivetMainFormCmd_UpdateUITagsCategory);
  if (ARun.Failed()) {
    session.SyncingStatus = syncingStatusEndError;
    session.SyncStatus = syncStatusDoneError;
    session.SyncErrorType = ARun.ErrorType();
    session.SyncErrorCode = ARun.ErrorCode();
    session.SyncErrorMessage = ARun.ErrorMessage();
    if (ARun.ErrorType() == syncErrNetwork && ARun.ErrorCode() == 401) {
      message = SyncMsgRelogin;
      if (ui)
        ui->ShowAppMsgHint(message, ReloginHintTicks, nullptr);
      if (User()) {
        User()->ClearAuthToken();
        if (App() && App()->UserSession())
          App()->UserSession()->ForceUserRelogin(User(), ReloginDelay);
      }
    } else {
      message = ARun.ErrorMessage().isEmpty() ? SyncMsgNetworkError : ARun.ErrorMessage();
    }
  } else if (!ARun.IsStopped()) {
    session.SyncingStatus = syncingStatusEndFinished;
    session.SyncStatus = syncStatusDoneOK;
    message = SyncMsgSuccess;
    RememberSyncEnd(ARun);
  }
  // A stopped run that set no error reports nothing.
  if (!message.isEmpty()) {
    session.SyncEndDateTime = NowDateTime();
    SyncData().SyncEndDateTime = session.SyncEndDateTime;
    SyncData().SyncEndTick = fClock.now();
  }
  fLastOutcome = message;
  fLastRunEnd = {fRunSerial, ARun.Failed()      ? TRunOutcome::Error
                             : ARun.IsStopped() ? TRunOutcome::Stopped
                                                : TRunOutcome::Ok};
  if (ui)
    ui->NotifySyncStatusChange();
  ShowOutcome(message);
}

void TQuivetSyncAgent::ShowOutcome(const QString &AMessage) {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!AMessage.isEmpty() && SyncData().IsShowBallonHint == 1) {
    SyncData().IsShowBallonHint = 0;
    if (ui)
      ui->ShowTrayBalloonHint(QStringLiteral("提示"), AMessage, nullptr);
  }
  if (SyncOverSizeFlag() <= 0)
    return;
  // A background refusal met while this run went is in its count: told
  // now, it is not carried into the next run as well.
  fBackgroundOverSize.store(0);
  TellOverSize();
}

void TQuivetSyncAgent::TellOverSize() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!ui)
    return;
  ui->ShowTrayBalloonHint(QStringLiteral("提示"), SyncMsgOverSize,
                          [ui](QObject *ASender) { ui->ShowVIPGuide1FormEvent(ASender); });
  // A balloon needs a tray or the desktop's notification service, and a
  // desktop may have neither: a shown main window tells it too.  (A client
  // kept in the tray has its balloon; a run timed there raises nothing.)
  if (ui->IsQuivetFunctionFormVisible())
    ui->ShowAppMsgHint(SyncMsgOverSize, OverSizeHintMs, ui->MainForm());
}
