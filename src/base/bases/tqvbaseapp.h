// The application object as every part of the client sees it.
//
// TQVBaseApp fixes the interface and the data of the one application object
// of the client process; its one concrete class lives in the application
// shell.  Callers hold a TQVBaseApp pointer and reach through it the account
// store, the user session, the managers, the folder object, the UI manager
// and the system settings, post commands to the command window, add timer
// tasks and write log lines.
//
// Ideas a reader needs:
//   1. TQVBaseAppData holds non-owning links.  The concrete application makes
//      and frees every object it links there, except the folder object, which
//      this base makes and owns for the whole life of the application object.
//   2. Slots that are not pure answer nothing, nullptr, 0, empty text or
//      false; the concrete application overrides what it offers.
//   3. PostMessage and QVLog may be called from any thread.  PostMessage
//      hands the message to the window-message registry of the UI loop, which
//      drops it when the command window does not exist (handle 0 or gone);
//      QVLog writes only lines marked for release builds and leaves the
//      locking to the log.
//   4. A timer task record belongs to the application's timer: the caller of
//      AddTimerTask fills it and arms it (ActiveStatus 1); a handler ends it
//      by clearing IsLoop and setting ActiveStatus 255, and the timer frees it
//      at its next tick.  Nobody else frees a task.
#pragma once

#include "base/bases/quivet_define.h"
#include "base/model/qvbase_classtype.h"
#include "base/settings/tsystemsettings.h"

#include "platform/windowregistry.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TQVBaseApp;
class TQVBaseAppFeedBackMgr;
class TQVBaseAppHotKey;
class TQVBaseAppPath;
class TQVBaseAppUIMgr;
class TQVBaseAppUpdateMgr;
class TQVBaseNet;
class TQVBaseUserLogin;
class TQVBaseUserSession;
class TQVBaseUserStore;
class TfrmAppBaseForm;

// Id of a window of the UI loop's window-message registry; 0 is no window.
using TQVWindowHandle = qvplatform::WindowHandle;

struct TNormalTimerTask;
using PNormalTimerTask = TNormalTimerTask *;
using TNormalTimerEvent = std::function<void(PNormalTimerTask ATimerTask)>;

// One task of the application timer.
struct TNormalTimerTask {
  TObjectType ObjType = objUnknown;
  uint8_t ActiveStatus = 0; // 0 paused (skipped), 1 armed, 255 finished
  bool IsLoop = false;      // keep the task after it ran
  int32_t Interval = 0;     // milliseconds between runs
  int32_t ExecInterval = 0; // milliseconds left until the next run
  int32_t ExecTick = 0;     // milliseconds counted since the task was armed
  QObject *TimerSender = nullptr;
  // The handler's argument (a record, a window...); the task does not own it.
  void *ObjectParam = nullptr;
  // For AutoCloseFormTimerProc: the window it closes, or the object the task
  // owns and it disposes of.
  TfrmAppBaseForm *CloseFormParam = nullptr;
  std::unique_ptr<QObject> DisposeParam;
  TNormalTimerEvent OnTimerEvent;
};

enum : uint8_t { TimerTaskPaused = 0, TimerTaskArmed = 1, TimerTaskFinished = 255 };

struct TQVBaseAppData {
  TQVBaseUserStore *UserStore = nullptr;
  TQVBaseUserSession *UserSession = nullptr;
  TQVBaseAppUpdateMgr *UpdateMgr = nullptr;
  TQVBaseAppHotKey *HotKeyMgr = nullptr;
  TQVBaseAppFeedBackMgr *FeedBackMgr = nullptr;
  TQVBaseNet *Network = nullptr;
  TQVBaseAppPath *Path = nullptr; // owned by TQVBaseApp
  TQVBaseAppUIMgr *UIMgr = nullptr;
  uint32_t GCF_HTML = 0;
  uint32_t GCF_CSV = 0;
  uint32_t GCF_RTF = 0;
  TQVBaseApp *App = nullptr;
  TSystemSettings SystemSetting;
  TQVWindowHandle CommandWindow = 0;
  QString NoteUserAgent;
  QString LocalMachineID;
};

class TQVBaseApp : public TBaseApp {
public:
  TQVBaseApp();
  ~TQVBaseApp() override;

  // --- data ---------------------------------------------------------------
  TQVBaseAppPath *Path() const { return fBaseAppData.Path; }
  TQVBaseNet *Net() const { return fBaseAppData.Network; }
  TQVBaseAppUIMgr *UI() const { return fBaseAppData.UIMgr; }
  TQVBaseUserStore *UserStore() const { return fBaseAppData.UserStore; }
  TQVBaseUserSession *UserSession() const { return fBaseAppData.UserSession; }
  const QString &NoteUserAgent() const { return fBaseAppData.NoteUserAgent; }
  TSystemSettings &SystemSettings() { return fBaseAppData.SystemSetting; }
  const TSystemSettings &SystemSettings() const { return fBaseAppData.SystemSetting; }
  void SetSystemSettings(const TSystemSettings &AValue) { fBaseAppData.SystemSetting = AValue; }
  TQVWindowHandle CommandWindow() const { return fBaseAppData.CommandWindow; }
  void SetCommandWindow(TQVWindowHandle AValue) { fBaseAppData.CommandWindow = AValue; }
  void SetGCF_HTML(uint32_t AValue) { fBaseAppData.GCF_HTML = AValue; }
  void SetGCF_CSV(uint32_t AValue) { fBaseAppData.GCF_CSV = AValue; }
  void SetGCF_RTF(uint32_t AValue) { fBaseAppData.GCF_RTF = AValue; }
  const QString &Hint() const { return fHint; }
  void SetHint(const QString &AValue) { fHint = AValue; }
  TQVBaseAppData &BaseAppData() { return fBaseAppData; }

  // --- virtual readers ----------------------------------------------------
  virtual uint32_t GetGCF_HTML() { return fBaseAppData.GCF_HTML; }
  virtual uint32_t GetGCF_CSV() { return fBaseAppData.GCF_CSV; }
  virtual uint32_t GetGCF_RTF() { return fBaseAppData.GCF_RTF; }
  virtual bool GetIsUDisk() { return false; }
  virtual TQVBaseUserLogin *GetUserLogin() { return nullptr; }
  virtual TQVBaseAppUpdateMgr *GetUpdateMgr() { return nullptr; }
  virtual TQVBaseAppHotKey *GetHotKeyMgr() { return nullptr; }
  virtual TQVBaseAppFeedBackMgr *GetFeedBackMgr() { return nullptr; }
  virtual QString GetLocalMachineID() { return {}; }
  virtual QString GetInstallationChannel() { return {}; }
  virtual int16_t GetAppUIRunMode() = 0;
  virtual void SetAppUIRunMode(int16_t AValue) = 0;
  virtual QString GetCurrentUserSid() { return {}; }

  // --- operations ---------------------------------------------------------
  virtual void ExitAppEvent(QObject *Sender) { (void)Sender; }
  virtual void ViewSoftwareLogEvent(QObject *Sender) { (void)Sender; }
  // A new zero-filled task with Interval set, or nullptr for an interval of
  // 0 or less (and in this base, which has no timer).
  virtual PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &ADebugHint);
  virtual void RestartAppTimerTaskTimer() {}
  // Handler of a task made to close a window (CloseFormParam) or to dispose
  // of an object (DisposeParam): finishes the task, closes the window or
  // deletes the object, clears both; swallows every error.
  virtual void AutoCloseFormTimerProc(PNormalTimerTask ATimerTask);
  // Posts Msg to the command window; callable from any thread.
  virtual void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam);
  // Writes the line to the log when AIsLogOnRelease; callable from any thread.
  virtual void QVLog(const QString &ASourceFileName, const QString &AMsg, bool AIsLogOnRelease,
                     int32_t AMsgFlag);
  virtual void StartShutDownMonitor(uint32_t ATimeOut) { (void)ATimeOut; }
  virtual bool HandleShortCut(char16_t AKeyChar) {
    (void)AKeyChar;
    return false;
  }

protected:
  // Empties the texts of the application data and of its system settings.
  void ClearAppData();

private:
  TQVBaseAppData fBaseAppData;
  std::unique_ptr<TQVBaseAppPath> fPath;
  QString fHint;
};
