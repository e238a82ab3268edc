// One sync run of an account: a thread of its own that the agent starts,
// stops and joins (quivet_syncagent.h).
//
// Life of a run:
//
//   made by the agent --Start--> the agent, on the UI thread, tells the
//       start (SyncDoNotifySyncStatus_Syncing) while Execute begins:
//       the run's body                  TRunBody (planning, work threads,
//                                       the last rows with the end time)
//       end notification (UI thread)    the body's end notice, then
//                                       SyncDoNotifySyncStatus_Finished, once,
//                                       in one call
//       the step after the end          SetAfterEnd (the quota check that
//                                       may ask for one more run)
//       registration cleared            the agent's SyncMainThread
//       end call posted (UI thread)     the agent's OnRunEnded
//       the body's leftovers freed      FreeAfterEnd
//   --Execute returns--> finished; the agent joins and frees the run on the
//       UI thread.
//
// Invariants:
//   1. The run never frees itself and is never given up while it runs: the
//      agent owns it and joins it (NotifyTerminate first when it must stop).
//   2. The end notification runs exactly once per run, from Execute; the
//      destructor notifies nothing.
//   3. The body reports its outcome in the run's own fields (SetFailed,
//      SetEndTime); the end notification copies them into the account's
//      session and the shown end time on the UI thread, so those are written
//      by one thread only.
//   4. What the body hands to FreeAfterEnd (its lookups hold an entry per
//      note of the account) is freed after the end call was posted: the UI
//      does not wait for that, and the agent's join still does.
#pragma once

#include "base/bases/tqvbasesyncthread.h"
#include "base/model/qvbase_classtype.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TQuivetSyncAgent;

// Sleeps up to ATime in steps of 10 ms; false as soon as AThread is asked to
// stop.
bool PauseUnlessStopped(const TQVBaseThread &AThread, std::chrono::milliseconds ATime);

// When a run ended, in the two forms the account keeps: the text the windows
// show after "最后同步: " and the date-time number.
struct TSyncEndTime {
  QString Shown;
  TDateTime DateTime = 0;

  static TSyncEndTime Now();
};

class TQVSyncQuivetMainThread : public TQVBaseSyncMainThread {
public:
  using TRunBody = std::function<void(TQVSyncQuivetMainThread &ARun)>;

  TQVSyncQuivetMainThread(TQVBaseQuivetUser *AUser, TQuivetSyncAgent &AAgent, TRunBody ABody);
  ~TQVSyncQuivetMainThread() override;

  TQuivetSyncAgent &Agent() const { return fAgent; }
  // Posted to the UI thread as the last step of Execute.
  void SetOnEnded(std::function<void()> AOnEnded) { fOnEnded = std::move(AOnEnded); }
  bool IsStopped() const { return Terminated() || QVIsTerminated(); }
  // Set with the stop request; ends the run's HTTP transfers in flight.
  const std::atomic<bool> *HttpStopFlag() const { return &fHttpStop; }
  void NotifyTerminate() override;

  // The outcome of the body; unset means the run succeeded.
  void SetFailed(TSyncErrorType AType, uint32_t ACode, const QString &AMessage = {});
  bool Failed() const { return fFailed; }
  TSyncErrorType ErrorType() const { return fErrorType; }
  uint32_t ErrorCode() const { return fErrorCode; }
  const QString &ErrorMessage() const { return fErrorMessage; }
  // The end the body stored with its last rows; a body that stored none
  // ended when it returned.
  void SetEndTime(const TSyncEndTime &AEnd) { fEndTime = AEnd; }
  const TSyncEndTime &EndTime() const { return *fEndTime; }
  // Runs on the UI thread in the end notification's call, before it: the
  // body's last notices cost the run no wait of their own.
  void SetEndNotice(std::function<void()> ANotice) { fEndNotice = std::move(ANotice); }
  // Runs on the run's thread after the end notification, while the run is
  // still registered; not when the run was stopped.
  void SetAfterEnd(std::function<void()> AStep) { fAfterEnd = std::move(AStep); }
  // Kept until the end call was posted (invariant 4).
  void FreeAfterEnd(std::shared_ptr<void> ALeftover) { fLeftover = std::move(ALeftover); }

protected:
  void Execute() override;

private:
  void RunAfterEnd();
  TQuivetSyncAgent &fAgent;
  TRunBody fBody;
  std::function<void()> fOnEnded;
  std::function<void()> fEndNotice;
  std::function<void()> fAfterEnd;
  std::atomic<bool> fHttpStop{false};
  bool fFailed = false;
  TSyncErrorType fErrorType = syncErrNone;
  uint32_t fErrorCode = 0;
  QString fErrorMessage;
  std::optional<TSyncEndTime> fEndTime;
  std::shared_ptr<void> fLeftover;
};
