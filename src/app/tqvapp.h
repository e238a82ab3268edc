// The application object of the client process: the one concrete class of
// TQVBaseApp.
//
// Life of the process (quivet_main.cpp):
//   construct -> Initialize -> (true) Run -> Finalize (always) -> destroy
//
// Initialize settles the data root and the log, then decides whether this
// process runs at all, in this order:
//   1. a maintenance switch on the command line ("forget", "update", ...):
//      the switch's message, if any, goes to the running copy; no window;
//   2. the single-instance mutex of the session: when another copy holds it,
//      that copy is asked to show itself (268), the Send-To files of this
//      command line are handed to it, and this process ends; else the
//      browser host is made (the engine loads with the first view);
//   3. the system database is read (its settings
//      keep their defaults when it cannot be opened), a move of the data
//      folder the person asked for is carried out, and the installation's
//      archives are unpacked into the data root;
//   4. the environment: the browser library and the editor page must exist,
//      else a message box says so and the process ends;
//   5. the UI manager is made and decides the tray mode;
//   6. the command window opens, inside the process and to other programs,
//      and the client's desktop entry is installed.
// Run also arms the update check (after 240 s) and the splash download
// (after 20 s); the daily check repeats both when the date changes.
// Run shows the splash (the start window while the splash cannot be shown;
// nothing when started in the tray), registers the notepad for text files
// when it is installed and not registered yet, arms the daily
// check, signs the last account in when its token is stored (otherwise,
// unless in the tray, shows the sign-in dialog) and runs the UI loop until
// the shutdown command ends it; the end of the desktop session (SIGTERM,
// SIGHUP) posts that command.  Finalize starts the 5,000 ms shutdown monitor, closes the
// windows, signs the account out, saves the system settings and frees the
// update and hot-key managers; each of its steps stands on its own.
// When the display goes, the toolkit ends the process by exit() from inside
// the loop instead; from the start of the run until Finalize, such an exit()
// first runs the shutdown command's steps and Finalize (EndBeforeExit),
// before it frees anything the account's threads use.
//
// Signing in (DoOnLoginDone, for QuivetAppCmd_LoginDone): the sign-in
// controller made on first use (GetUserLogin) holds the account; the
// account store takes it, the session opens it (its first sync follows on
// the session's timer) and the controller and the sign-in windows are
// freed.  A sign-in window closed by the person frees the controller too, so
// an attempt still running then can never sign in.  Until the main window
// exists, the start window stands in for it.
//
// The shutdown monitor is the guarantee that a hanging shutdown step never
// keeps the process alive: once started it ends the process when its time is
// up, unless the orderly end (the destructor) cancels and joins it first.
#pragma once

#include "app/timerscheduler.h"
#include "app/tqvdesktop.h"
#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseapp.h"
#include "platform/namedmutex.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include <QDate>
#include <QMetaObject>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QWidget;
class TChromeApp;
class TCursorBlinkPause;
class TDownloadSplashThread;
class TNoteHotKeyMgr;
class TUpdateManager;
class TfrmConsole;
class TfrmAppBaseForm;
namespace qvplatform {
class SessionEnd;
}
class TQVUserStore;
class TfrmStart;
class TQVUIMgr;
class TdmAppController;
class TQVNetwork;
class TQVUserLogin;
class TQVUserSession;
class TQVBaseQuivetUser;

// The files named after a first "sendto" argument of AArguments (the
// command line without the program name), each as an absolute path;
// arguments that name no file are left out.
QStringList SendToFiles(const QStringList &AArguments);

class TQVApp : public TQVBaseApp {
public:
  static constexpr const char *MutexName = "Quivet_{5721FEEB-8A7E-4537-8A37-C27EE35BF1AF}";
  static constexpr const char *SourceName = "quivet.app";

  // AArguments: the command line without the program name.
  explicit TQVApp(QStringList AArguments);
  ~TQVApp() override;

  bool Initialize() override;
  // Start, then the UI loop until the shutdown.
  void Run() override;
  // Everything of Run before the UI loop: the first window, the timers and
  // the sign-in of the last account.
  void Start();
  void Finalize() override;
  // The UI loop's exit code once Run has returned.
  int ExitCode() const { return fExitCode; }

  TQVBaseUserLogin *GetUserLogin() override;
  // This desktop user ("uid:" and the numeric user id).
  QString GetCurrentUserSid() override;
  int16_t GetAppUIRunMode() override { return fAppUIRunMode; }
  void SetAppUIRunMode(int16_t AValue) override { fAppUIRunMode = AValue; }

  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &ADebugHint) override;
  void RestartAppTimerTaskTimer() override;
  void ExitAppEvent(QObject *Sender) override;
  void StartShutDownMonitor(uint32_t ATimeOut) override;

  // True (and AppUIRunMode 1) when an argument holds a maintenance switch;
  // the switch's message goes to the running copy.
  bool CheckIsCommandLineMode();
  // False when another copy of this session runs (after handing it the
  // command line).
  bool CheckSingleInstance();
  // Hands every existing file after a first "sendto" argument to the running
  // copy's command window.
  void ForwardSendToFiles();
  // The browser library and the editor page, or the first of them missing.
  QString MissingEnvironmentFile();

  // Completes the sign-in the sign-in controller holds (code 337).
  void DoOnLoginDone();

  TfrmConsole *Console() const { return fConsole.get(); }

  // Made on first use, freed by Finalize.
  TQVBaseAppUpdateMgr *GetUpdateMgr() override;
  TQVBaseAppHotKey *GetHotKeyMgr() override;
  TQVBaseAppFeedBackMgr *GetFeedBackMgr() override;
  QString GetLocalMachineID() override;
  QString GetInstallationChannel() override;
  // The installation's archives ("Quivet.7z" into the data root,
  // "chromium.7z" into its "AppData/"), from AFolder; each only when it is
  // there and no other user can change it.
  void ExtractInstalledArchives(const QString &AFolder);
  // Where the installation keeps its archives: "share/Quivet/" of the
  // prefix the program is installed under.
  static QString InstalledArchiveFolder();
  // The splash pictures of the day, fetched by a thread of their own (one
  // at a time; Finalize stops and joins it).
  void StartSplashDownload();
  // The update manager's check of the offered version.
  void DoCheckUpdate();
  TfrmStart *StartForm() const { return fStartForm; }

private:
  // The composition of the running client (tqvapp_assembly.cpp).
  void Assemble();
  TQuivetUserServices AccountServices();
  TfrmAppBaseForm *MakeMainForm(TQVBaseQuivetUser *AUser);
  void LoadSystemDatabase();
  // A requested move of the data folder, with its dialog.
  void MoveDataFolderWhenAsked();
  void MakeUIMgr();
  void SaveSystemDatabase();
  void ShowStartForm();
  void TieUnlockPromptToStartForm(QWidget &APrompt);
  void TieOnceExposed(QWidget &APrompt);
  void FocusUnlockPrompt();
  void CloseStartForm();
  void ShowFirstWindow();
  // The desktop entries, from the templates beside the program.
  TQVDesktop Desktop() const;
  void ShowLoginForm();
  void ShowMainForm();
  // Shows a note (or none) in the editor an edit-note message names.
  void EditNote(int32_t AEditorID, int32_t ANoteID);
  void RememberEditedNote(TQVBaseQuivetUser &AUser, PRT_Note AShown, PRT_Note AAsked);
  // The start window's line about the signed-in account and its sync.
  void ShowAccountStatus();
  // The sign-in window is gone: without an account, its attempt goes too.
  void LoginFormGone();
  void CloseLoginForms();
  void SignInLastAccount();
  void HandOverSendToFiles();
  void DoDayCheckTask(PNormalTimerTask ATask);
  // The log follows the date: one file a day.
  void UseTodaysLog();
  // The end of the run when the process ends by exit() from the UI loop
  // (platform/loopexit.h).
  void EndBeforeExit();
  void StopShutDownMonitor();

  QStringList fArguments;
  int16_t fAppUIRunMode = 0;
  int fExitCode = 0;
  bool fIsCheckedSendTo = false;
  QDate fRunDate;
  qvplatform::UiDispatcher fUi;
  qvplatform::WindowRegistry fWindows{fUi};
  qvplatform::TickClock fClock;
  TimerScheduler fScheduler;
  qvplatform::NamedMutex fMutex{QString::fromLatin1(MutexName)};
  std::unique_ptr<TQVNetwork> fNetwork;
  std::unique_ptr<TQVUserStore> fUserStore;
  std::unique_ptr<TQVUserSession> fUserSession;
  std::unique_ptr<TQVUserLogin> fUserLogin;
  TQVBaseQuivetUser *fLastLoginQuivetUser = nullptr; // the store owns it
  QMetaObject::Connection fLoginFormWatch;
  std::unique_ptr<TQVUIMgr> fUIMgr;
  std::unique_ptr<TdmAppController> fAppController; // the tray
  // The process's browser host, made by Initialize when none exists.
  std::unique_ptr<TChromeApp> fChromeApp;
  std::unique_ptr<TfrmConsole> fConsole;
  std::unique_ptr<qvplatform::SessionEnd> fSessionEnd;
  TfrmStart *fStartForm = nullptr; // deletes itself when closed
  PNormalTimerTask fDayCheckTimerTask = nullptr;
  std::unique_ptr<TUpdateManager> fUpdateMgr;
  std::unique_ptr<TNoteHotKeyMgr> fHotKeyMgr;
  std::unique_ptr<TQVBaseAppFeedBackMgr> fFeedBackMgr;
  std::unique_ptr<TDownloadSplashThread> fSplashThread;
  std::unique_ptr<TCursorBlinkPause> fCursorBlinkPause;

  std::mutex fMonitorLock;
  std::condition_variable fMonitorWake;
  bool fMonitorCancelled = false;
  std::thread fMonitor;
};
