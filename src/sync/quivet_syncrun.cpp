// One sync run of an account (see quivet_syncrun.h).
#include "sync/quivet_syncrun.h"

#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include "base/model/qvbase_datetime.h"
#include "platform/uidispatcher.h"

#include <QDateTime>

#include <exception>
#include <thread>

namespace {

// Carries one sync run from start to end on its own thread. Execute calls the body it was given,
// turns an exception that escapes it into a stored failure, reports the end on the UI thread, and
// only then runs the after-end check and leaves the agent. Long pauses are cut into short steps,
// so a stop request is noticed between them.
constexpr std::chrono::milliseconds PauseStep{10};

} // namespace

// Sleeps in whole steps, so 25 ms becomes three sleeps, 30 ms in all. A zero time sleeps not at
// all but still reports a stop.
bool PauseUnlessStopped(const TQVBaseThread &AThread, std::chrono::milliseconds ATime) {
  for (std::chrono::milliseconds slept{0}; slept < ATime; slept += PauseStep) {
    if (AThread.Terminated() || AThread.QVIsTerminated())
      return false;
    std::this_thread::sleep_for(PauseStep);
  }
  return !AThread.Terminated() && !AThread.QVIsTerminated();
}

TSyncEndTime TSyncEndTime::Now() {
  return {QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh:mm")), NowDateTime()};
}

TQVSyncQuivetMainThread::TQVSyncQuivetMainThread(TQVBaseQuivetUser *AUser, TQuivetSyncAgent &AAgent,
                                                 TRunBody ABody)
    : TQVBaseSyncMainThread(AUser), fAgent(AAgent), fBody(std::move(ABody)) {
  SetSyncMode(syncModeDefault);
  fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Create"));
}

TQVSyncQuivetMainThread::~TQVSyncQuivetMainThread() {
  fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Destroy begin"));
  // The thread uses this object's members, so it is told to stop and joined before they are
  // destroyed.
  NotifyTerminate();
  WaitFor();
  fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Destroy end"));
}

void TQVSyncQuivetMainThread::NotifyTerminate() {
  fHttpStop.store(true);
  TQVBaseSyncMainThread::NotifyTerminate();
}

void TQVSyncQuivetMainThread::SetFailed(TSyncErrorType AType, uint32_t ACode,
                                        const QString &AMessage) {
  fFailed = true;
  fErrorType = AType;
  fErrorCode = ACode;
  fErrorMessage = AMessage;
}

void TQVSyncQuivetMainThread::RunAfterEnd() {
  if (!fAfterEnd || IsStopped())
    return;
  try {
    fAfterEnd();
  } catch (const std::exception &) {
    // The run has told its end; a failed check asks for no further run.
  }
}

void TQVSyncQuivetMainThread::Execute() {
  fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Execute begin"));
  // A refusal the background upload met since the last run began counts as
  // this run's: told at its end, not forgotten.
  fAgent.SetSyncOverSizeFlag(fAgent.TakeBackgroundOverSize());
  try {
    if (fBody)
      fBody(*this);
  } catch (const ETokenInvalid &) {
    // Replaces a failure the body had already set.
    SetFailed(syncErrNetwork, 401);
  } catch (const std::exception &) {
    SetFailed(syncErrNetwork, 0);
  }
  // An end time set by the body is kept; otherwise it is taken before the wait for the UI thread,
  // which would delay it.
  if (!fEndTime)
    fEndTime = TSyncEndTime::Now();
  QVSync1(this, [this] {
    if (fEndNotice)
      fEndNotice();
    fAgent.SyncDoNotifySyncStatus_Finished(*this);
  });
  RunAfterEnd();
  fAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Execute end"));
  fAgent.ClearSyncMainThread(this);
  // Posted without waiting, after ClearSyncMainThread has returned.
  if (qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current(); ui && fOnEnded)
    ui->post(fOnEnded);
  fLeftover.reset();
}
