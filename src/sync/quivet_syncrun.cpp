// One sync run of an account (see quivet_syncrun.h).
#include "sync/quivet_syncrun.h"

#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include "base/model/qvbase_datetime.h"
#include "platform/uidispatcher.h"

#include <QDateTime>

#include <exception>

TSyncEndTime TSyncEndTime::Now() {
  return {QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh:mm")), NowDateTime()};
}

TQVSyncQuivetMainThread::TQVSyncQuivetMainThread(TQVBaseQuivetUser *AUser, TQuivetSyncAgent &AAgent,
                                                 TRunBody ABody)
    : TQVBaseSyncMainThread(AUser), fAgent(AAgent), fBody(std::move(ABody)) {
  SetSyncMode(syncModeDefault);
}

TQVSyncQuivetMainThread::~TQVSyncQuivetMainThread() {
  NotifyTerminate();
  WaitFor();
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

void TQVSyncQuivetMainThread::Execute() {
  fAgent.SetSyncOverSizeFlag(0);
  QVSync1(this, [this] { fAgent.SyncDoNotifySyncStatus_Syncing(); });
  try {
    if (fBody)
      fBody(*this);
  } catch (const ETokenInvalid &) {
    SetFailed(syncErrNetwork, 401);
  } catch (const std::exception &) {
    SetFailed(syncErrNetwork, 0);
  }
  if (!fEndTime)
    fEndTime = TSyncEndTime::Now();
  QVSync1(this, [this] { fAgent.SyncDoNotifySyncStatus_Finished(*this); });
  fAgent.ClearSyncMainThread(this);
  if (qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current(); ui && fOnEnded)
    ui->post(fOnEnded);
  fLeftover.reset();
}
