// The application object of the headless account driver: the client's
// account store, user session, sign-in controller and account objects
// (with their stores and sync agent) on this process's Qt event loop,
// without any window.
//
//   THeadlessApp::Open   data root DIR, the system database DIR/..., the
//                        account store and the session; the last account
//                        signed in with "keep login" is signed in again,
//                        as at the client's start (refused while another
//                        process owns that account's store)
//   commands             run on the UI thread (quivetaccount driver)
//   destruction          session first, then the account store, which
//                        stops and joins each account's sync agent before
//                        its local store goes
//
// Where the client would show something, TNoticeUI keeps it instead: every
// hint and balloon, in order, with its texts.  Confirmations are answered
// yes, as a person clicking through would.  Commands the session posts to
// the client's command window are dropped, except the sync command, which
// is handed to OnSyncCommand.
//
// Time: TOffsetClock is the agent's tick clock, the system's moved forward
// by a test offset (0 unless asked), so the tick timers of a run can be
// passed without waiting.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tqvbasenet.h"
#include "platform/tickclock.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TQVUserSession;
class TQVUserStore;

struct TNotice {
  QString Kind; // "hint" or "balloon"
  QString Title;
  QString Text;
};

class TNoticeUI : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;

  // Every notice shown so far, oldest first.
  const std::vector<TNotice> &Notices() const { return fNotices; }

  void ShowAppMsgHint(const QString &AHint, int32_t, TfrmAppBaseForm *) override;
  void ShowTrayBalloonHint(const QString &ATitle, const QString &AMsg, TNotifyEvent) override;
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return true; }
  bool TryAskUserConfirmDeleteTrashNote() override { return true; }
  bool TryAskUserConfirmEmptyTrash() override { return true; }
  bool TryAskUserConfirmDeleteCategory() override { return true; }
  bool TryAskUserConfirm(const QString &, bool &) override { return true; }

private:
  std::vector<TNotice> fNotices;
};

class TOffsetClock : public qvplatform::TickClock {
public:
  uint32_t now() const override {
    return qvplatform::TickClock::now() + static_cast<uint32_t>(fOffsetMs.load());
  }
  void SetOffsetMs(int64_t AValue) { fOffsetMs.store(AValue); }

private:
  std::atomic<int64_t> fOffsetMs{0};
};

class THeadlessApp : public TQVBaseApp {
public:
  // ADevice: the device id the service sees (empty: this machine's, as the
  // client's).
  THeadlessApp(const QString &ADataDir, const TServiceEndpoints &AEndpoints,
               const QString &ADevice);
  ~THeadlessApp() override;

  // False (with the reason) when the data folder or its system database
  // cannot be used, or the store of the account signed in again refuses to
  // open it (Refusal).
  bool Open(QString &AError);
  TStoreRefusal Refusal() const { return fRefusal; }
  // Why AUser's store refuses to open it, and the words for it.
  static TStoreRefusal RefusalOf(TQVBaseQuivetUser *AUser);
  static QString RefusalError(TStoreRefusal AWhy);

  TQVUserSession &Session() const { return *fSession; }
  TNoticeUI &Notices() const { return *fUI; }
  TOffsetClock &Clock() { return fClock; }
  // The signed-in account, or nullptr.
  TQVBaseQuivetUser *User() const;

  // Receives the session's sync command (lParam 1: asked by the user,
  // 2: timed), on the UI thread.
  std::function<void(int32_t ALParam)> OnSyncCommand;

  int16_t GetAppUIRunMode() override { return 1; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetLocalMachineID() override { return fDevice; }
  QString GetCurrentUserSid() override;
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override;

private:
  void LoadSystemSettings();

  QString fDataDir;
  QString fDevice;
  TStoreRefusal fRefusal = TStoreRefusal::None;
  TOffsetClock fClock;
  std::unique_ptr<TQVBaseNet> fNet;
  std::unique_ptr<TNoticeUI> fUI;
  std::unique_ptr<TQVUserStore> fUserStore;
  std::unique_ptr<TQVUserSession> fSession;
};
