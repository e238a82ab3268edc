// The application object; see tqvapp.h.
#include "app/tqvapp.h"

#include "app/clientdialogs.h"
#include "app/tfrmconsole.h"
#include "app/tfrmstart.h"
#include "app/tqvdesktop.h"
#include "app/tqvuimgr.h"
#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseappfeedbackmgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tsystemsettings.h"
#include "base/settings/tusersettings.h"
#include "base/settings/zrlogutils.h"
#include "base/store/quivet_userstore.h"
#include "desktop/notehotkeymgr.h"
#include "desktop/quivet_utils_store.h"
#include "desktop/qvextract7z.h"
#include "desktop/versionupdate.h"
#include "platform/ipcwindow.h"
#include "platform/loopexit.h"
#include "platform/qttranslations.h"
#include "platform/quivetappcmd.h"
#include "platform/sessionend.h"
#include "session/clientservices.h"
#include "session/loginsuccess.h"
#include "session/tqvnetwork.h"
#include "session/tqvuserlogin.h"
#include "session/tqvusersession.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"
#include "ui/forms/juicontrolregistry.h"
#include "ui/mainviews/mainform_notelist.h"
#include "ui/mainwindow/mainform.h"
#include "ui/theme/cursorblinkpause.h"
#include "ui/theme/tdatamodulenote.h"
#include "ui/tray/tdmappcontroller.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <unistd.h>

using namespace qvplatform;

namespace {

constexpr int32_t kDayCheckInterval = 300000;
constexpr int32_t kFirstUpdateCheckMs = 240000;
constexpr int32_t kFirstSplashDownloadMs = 20000;
constexpr uint32_t kFinalizeMonitorMs = 5000;
constexpr uint32_t kDefaultMonitorMs = 10000;
// A Send-To path travels in a 261-byte buffer with its two NULs.
constexpr int kSendToPathMax = 259;

// Maintenance switches, tested in this order as parts of the lower-cased
// argument; a code other than 0 is posted to the running copy.
struct TCommandLineSwitch {
  const char *Text;
  uint32_t Code;
  int64_t LParam;
};
constexpr std::array<TCommandLineSwitch, 12> kSwitches{{
    {"forget", 0, 0},
    {"regserver", 0, 0},
    {"win7quivet_newnote", QuivetAppCmd_NewNote, 0},
    {"win7quivet_sync", QuivetAppCmd_Sync, 2},
    {"importtxt", 0, 0},
    {"installstat", 0, 0},
    {"uninstallstat", 0, 0},
    {"restart", 0, 0},
    {"update", QuivetAppCmd_ShutDown, 0},
    {"silent", 0, 0},
    {"uninstall", QuivetAppCmd_ShutDown, 0},
    {"feedback", 0, 0},
}};

void PostToRunningCopy(uint32_t ACode, int64_t ALParam) {
  if (std::unique_ptr<IpcWindow> window = IpcWindow::find(kQuivetApplicationClass))
    window->post(QuivetAppCmd, ACode, ALParam);
}

// Runs its action once, from the event loop, after its window is first on
// the screen (exposed); it goes with the window.
class TExposedOnce : public QObject {
public:
  TExposedOnce(QWindow *AWindow, std::function<void()> AAction)
      : QObject(AWindow), fWindow(AWindow), fAction(std::move(AAction)) {
    AWindow->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject * /*AWatched*/, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Expose && fWindow->isExposed()) {
      fWindow->removeEventFilter(this);
      QTimer::singleShot(0, fWindow, std::move(fAction));
      deleteLater();
    }
    return false;
  }

private:
  QWindow *fWindow; // the parent
  std::function<void()> fAction;
};

} // namespace

TQVApp::TQVApp(QStringList AArguments)
    : fArguments(std::move(AArguments)), fScheduler(fClock, TimerScheduler::QtTimerFactory()) {}

TQVApp::~TQVApp() {
  StopShutDownMonitor();
}

bool TQVApp::Initialize() {
  TQVBaseApp::Initialize();
  fRunDate = QDate::currentDate();
  // Settled first so that even a maintenance run logs its arguments.
  Path()->EnsureV90AppDataRootPath();
  UseTodaysLog();
  if (CheckIsCommandLineMode())
    return false;
  if (!CheckSingleInstance()) {
    ForwardSendToFiles();
    return false;
  }
  // Before the first message box: the toolkit's buttons speak Chinese too.
  if (QCoreApplication *application = QCoreApplication::instance())
    qvplatform::InstallToolkitTranslations(*application);
  // .jui files may name the UI kit's own controls.
  RegisterVgControlsN();
  // The browser host with no token; the engine itself loads with the first
  // view.
  if (!TChromeApp::Instance())
    fChromeApp = std::make_unique<TChromeApp>(this, QString());

  fNetwork = std::make_unique<TQVNetwork>(this);
  BaseAppData().Network = fNetwork.get();
  fUserStore = std::make_unique<TQVUserStore>(this, nullptr, [this](TQVBaseUserStore *AStore) {
    return std::make_unique<TQuivetUser>(AStore, this, AccountServices());
  });
  BaseAppData().UserStore = fUserStore.get();
  fUserSession = std::make_unique<TQVUserSession>(this);
  BaseAppData().UserSession = fUserSession.get();
  LoadSystemDatabase();
  MoveDataFolderWhenAsked();
  ExtractInstalledArchives(InstalledArchiveFolder());
  SystemSettings().CurrentUserSid = GetCurrentUserSid();

  const QString missing = MissingEnvironmentFile();
  if (!missing.isEmpty()) {
    QVLog(QString::fromLatin1(SourceName), QStringLiteral("environment missing: ") + missing, true,
          0);
    QMessageBox::information(
        nullptr, QStringLiteral("提示"),
        QStringLiteral("沃叶记事运行所需环境缺失, 如果您重装或还原过系统, 请从沃叶官网 (") +
            TServiceEndpoints::FromRegistry().HomeSite + QStringLiteral(") 重新下载并安装!"));
    return false;
  }

  QApplication::setApplicationDisplayName(QStringLiteral("沃叶"));
  QApplication::setQuitOnLastWindowClosed(false);
  if (!fUIMgr)
    MakeUIMgr();
  Assemble();
  if (!fConsole->Listen()) {
    // The mutex keeps other copies off the class, so this is a socket that
    // cannot be made: the client runs, deaf to other programs.
    QVLog(QString::fromLatin1(SourceName),
          QStringLiteral("the command window cannot be reached by other programs"), true, 0);
  }
  if (!Desktop().InstallClientEntry())
    QVLog(QString::fromLatin1(SourceName), QStringLiteral("desktop entry not installed"), true, 0);
  return true;
}

void TQVApp::MakeUIMgr() {
  fUIMgr = std::make_unique<TQVUIMgr>(this, fArguments);
  BaseAppData().UIMgr = fUIMgr.get();
  fUIMgr->Initialize();
}

TQVDesktop TQVApp::Desktop() const {
  const QString programs = QCoreApplication::applicationDirPath();
  return TQVDesktop(programs + QStringLiteral("/desktop"), programs);
}

bool TQVApp::CheckIsCommandLineMode() {
  bool result = false;
  for (qsizetype i = 0; i < fArguments.size() && !result; ++i) {
    QVLog(QString::fromLatin1(SourceName),
          QStringLiteral("App Param%1: %2").arg(i + 1).arg(fArguments[i]), true, 0);
    const QString argument = fArguments[i].toLower();
    for (const TCommandLineSwitch &item : kSwitches) {
      if (!argument.contains(QLatin1String(item.Text)))
        continue;
      if (item.Code != 0)
        PostToRunningCopy(item.Code, item.LParam);
      result = true;
      break;
    }
  }
  if (result)
    SetAppUIRunMode(1);
  return result;
}

bool TQVApp::CheckSingleInstance() {
  switch (fMutex.tryAcquire()) {
  case NamedMutex::Result::Acquired:
    return true;
  case NamedMutex::Result::HeldElsewhere:
    PostToRunningCopy(QuivetAppCmd_ShowMainForm, 0);
    return false;
  case NamedMutex::Result::Failed:
    break;
  }
  // Without the mutex two copies could share one data folder: do not run.
  QVLog(QString::fromLatin1(SourceName),
        QStringLiteral("single-instance check failed: ") + fMutex.errorString(), true, 0);
  return false;
}

// The running copy has a working folder of its own: a name relative to
// this one's would name another file there, or none.
QStringList SendToFiles(const QStringList &AArguments) {
  QStringList files;
  if (AArguments.isEmpty() || !AArguments.first().toLower().contains(QLatin1String("sendto")))
    return files;
  for (qsizetype i = 1; i < AArguments.size(); ++i) {
    const QFileInfo file(AArguments[i]);
    if (file.isFile())
      files << file.absoluteFilePath();
  }
  return files;
}

void TQVApp::ForwardSendToFiles() {
  const QStringList files = SendToFiles(fArguments);
  std::unique_ptr<IpcWindow> window =
      files.isEmpty() ? nullptr : IpcWindow::find(kQuivetApplicationClass);
  for (qsizetype i = 0; window && i < files.size(); ++i) {
    QByteArray path = files[i].toUtf8();
    if (path.size() > kSendToPathMax)
      continue;
    path.append(2, '\0');
    window->send(WM_COPYDATA, QuivetAppData_SendToFile, 0, path);
  }
}

QString TQVApp::MissingEnvironmentFile() {
  const QString appData = Path()->V90AppDataRootPath() + QStringLiteral("AppData/");
  const QString library = Path()->GetChromiumCoreFile(appData);
  if (library.isEmpty() || !QFileInfo::exists(library))
    return Path()->GetChromiumCoreFileUrl(appData);
  const QString page = Path()->GetNormalHtmlEditor();
  if (page.isEmpty())
    return Path()->GetQVV90AppVerDataPath() + QStringLiteral("Editor/editorc.html");
  return {};
}

void TQVApp::LoadSystemDatabase() {
  std::unique_ptr<TSQLite3Database> db = fUserStore->OpenUserDB(Path()->AppV90SystemDBFilename());
  if (!db)
    return; // the settings keep their defaults
  TDBIni ini(db.get());
  LoadSystemSettings(SystemSettings(), ini);
  fUserStore->LoadLoginHistoryUsersInfo(db.get());
  fLastLoginQuivetUser = fUserSession->TryGetLastLoginQuivetUser(db.get());
}

QString TQVApp::GetCurrentUserSid() {
  return QStringLiteral("uid:") + QString::number(getuid());
}

TQVBaseUserLogin *TQVApp::GetUserLogin() {
  if (!fUserLogin)
    fUserLogin = std::make_unique<TQVUserLogin>(this);
  return fUserLogin.get();
}

// The move runs before any account is opened; its dialog needs the UI
// manager, which is then made here rather than later.
void TQVApp::MoveDataFolderWhenAsked() {
  TfrmAppBaseForm *dialog = nullptr;
  TDataMoveHooks hooks;
  hooks.ShowDialog = [this, &dialog] {
    if (!fUIMgr)
      MakeUIMgr();
    if ((dialog = fUIMgr->ShowMoveDataDialog()))
      dialog->ShowForm(nullptr);
  };
  hooks.CloseDialog = [&dialog] {
    if (dialog)
      dialog->CloseForm(nullptr);
  };
  const TDataMoveOutcome outcome = CheckDataStorePath(*this, hooks);
  if (outcome == TDataMoveOutcome::Moved)
    UseTodaysLog(); // the log lives in the data folder
}

QString TQVApp::InstalledArchiveFolder() {
  return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/Quivet"))
             .absolutePath() +
         u'/';
}

void TQVApp::ExtractInstalledArchives(const QString &AFolder) {
  const QString root = Path()->V90AppDataRootPath();
  if (root.isEmpty())
    return;
  for (const auto &[archive, target] :
       {std::pair{QStringLiteral("Quivet.7z"), root},
        std::pair{QStringLiteral("chromium.7z"), root + QStringLiteral("AppData/")}}) {
    if (!QFileInfo::exists(AFolder + archive))
      continue;
    if (!QDir().mkpath(target)) {
      QVLog(QString::fromLatin1(SourceName), QStringLiteral("cannot make ") + target, true, 0);
      continue;
    }
    ExtractArchiveToFolder(this, AFolder + archive, target); // logs its own failure
  }
}

TQVBaseAppUpdateMgr *TQVApp::GetUpdateMgr() {
  if (!fUpdateMgr) {
    fUpdateMgr = std::make_unique<TUpdateManager>(this);
    BaseAppData().UpdateMgr = fUpdateMgr.get();
  }
  return fUpdateMgr.get();
}

TQVBaseAppHotKey *TQVApp::GetHotKeyMgr() {
  if (!fHotKeyMgr) {
    fHotKeyMgr = std::make_unique<TNoteHotKeyMgr>(this);
    BaseAppData().HotKeyMgr = fHotKeyMgr.get();
  }
  return fHotKeyMgr.get();
}

void TQVApp::SaveSystemDatabase() {
  if (fUserStore && !SaveSystemSettingsToDB(SystemSettings(), *fUserStore))
    QVLog(QString::fromLatin1(SourceName), QStringLiteral("system settings not saved"), true, 0);
}

void TQVApp::Run() {
  if (GetAppUIRunMode() == 1)
    return;
  Start();
  fExitCode = QApplication::exec();
}

void TQVApp::Start() {
  QVLog(QString::fromLatin1(SourceName), QStringLiteral("TQVApp.Run"), true, 0);
  if (!fDayCheckTimerTask) {
    fDayCheckTimerTask = AddTimerTask(kDayCheckInterval, QStringLiteral("DayCheck"));
    fDayCheckTimerTask->IsLoop = true;
    fDayCheckTimerTask->OnTimerEvent = [this](PNormalTimerTask ATask) { DoDayCheckTask(ATask); };
    fDayCheckTimerTask->ActiveStatus = TimerTaskArmed;
  }
  if (!fUIMgr->IsInTrayMode())
    ShowFirstWindow();
  if (TQVDesktop desktop = Desktop(); !desktop.IsNotepadTxtAssociationRegistered())
    desktop.RegisterNotepadTxtAssociation(false); // offered, not made the default
  SignInLastAccount();
  qvplatform::armLoopExit([this] { EndBeforeExit(); });
  QVLog(QString::fromLatin1(SourceName), QStringLiteral("TQVApp.Run begin"), true, 0);
  for (const auto &[delay, name, step] :
       {std::tuple{kFirstUpdateCheckMs, "CheckUpdate", &TQVApp::DoCheckUpdate},
        std::tuple{kFirstSplashDownloadMs, "DownloadSplash", &TQVApp::StartSplashDownload}}) {
    PNormalTimerTask task = AddTimerTask(delay, QString::fromLatin1(name));
    task->OnTimerEvent = [this, step = step](PNormalTimerTask) { (this->*step)(); };
    task->ActiveStatus = TimerTaskArmed;
  }
}

// The splash; the start window stands in while the splash cannot be shown.
void TQVApp::ShowFirstWindow() {
  fUIMgr->ShowAppSplashForm();
  if (!fUIMgr->BaseUIData().SplashForm)
    ShowStartForm();
}

// A stored token signs its account in at once; otherwise the sign-in dialog
// (not in the tray).
void TQVApp::SignInLastAccount() {
  if (fLastLoginQuivetUser && !fLastLoginQuivetUser->AuthToken().isEmpty()) {
    fUserSession->Login(fLastLoginQuivetUser);
    HandOverSendToFiles();
  } else if (!fUIMgr->IsInTrayMode()) {
    fUserSession->Login();
  }
}

// Once a process: the files of a first "sendto" argument become the
// account's notes, as if another copy had sent them.
void TQVApp::HandOverSendToFiles() {
  if (fIsCheckedSendTo || !fUserSession->CurrentUser() || !fConsole)
    return;
  fIsCheckedSendTo = true;
  for (const QString &path : SendToFiles(fArguments))
    fWindows.sendMessage(fConsole->Handle(), {WM_COPYDATA, QuivetAppData_SendToFile, 0, path});
}

// The sign-in dialog; the start window stands in while it cannot be shown.
void TQVApp::ShowLoginForm() {
  fUIMgr->ShowAppLoginForm();
  if (!fUIMgr->BaseUIData().LoginForm)
    ShowStartForm();
}

void TQVApp::LoginFormGone() {
  QObject::disconnect(fLoginFormWatch);
  if (fUserSession->CurrentUser())
    return;
  // A late answer of the attempt is dropped with its controller; the start
  // window stays as the way out of the program.
  fUserLogin.reset();
  ShowStartForm();
}

// The account's window; the start window stands in while there is none
// (the main window closes it whenever it is shown, see MakeMainForm).  A
// locked account shows its unlock prompt instead, tied to the start window
// (see TieUnlockPromptToStartForm), so the start window comes first.
void TQVApp::ShowMainForm() {
  TQVBaseQuivetUser *user = fUserSession->CurrentUser();
  const bool standIn = !fUIMgr->BaseUIData().MainForm;
  if (standIn && user && user->IsLocalLocked()) {
    ShowStartForm();
    ShowAccountStatus();
    fUIMgr->ShowUserMainForm(user);
    FocusUnlockPrompt();
    return;
  }
  fUIMgr->ShowUserMainForm(user);
  if (fUIMgr->BaseUIData().MainForm)
    return;
  ShowStartForm();
  ShowAccountStatus();
}

// The main window is now the way out of the program, so closing the start
// window no longer ends it.
void TQVApp::CloseStartForm() {
  if (TfrmStart *form = fStartForm) {
    fStartForm = nullptr;
    form->OnClosed = nullptr;
    form->close();
  }
}

// The main window's editor shows the note (found again by its id: a note
// gone meanwhile leaves the editor as it is); 0 clears the editor.
void TQVApp::EditNote(int32_t AEditorID, int32_t ANoteID) {
  TQVBaseQuivetUser *user = fUserSession->CurrentUser();
  TQVUIBaseFormMain *model = user ? user->UIMain() : nullptr;
  TQVUIBaseEditor *editor = model ? model->UIEditor() : nullptr;
  if (AEditorID != MainWindowEditorID || !editor)
    return;
  TQVBaseLocalObjectsStore *store = user->LocalStore();
  PRT_Note note =
      ANoteID && store && store->Notes() ? store->Notes()->FindNoteByLocalID(ANoteID) : nullptr;
  if (ANoteID && !note)
    return;
  editor->SetNote(note);
  RememberEditedNote(*user, editor->Note(), note);
  // The keyboard goes on from the shown note's row, not from the top.
  if (auto *main = dynamic_cast<TfrmMain *>(fUIMgr->BaseUIData().MainForm); main && note)
    if (TMainForm_NoteListCtrl *list = main->NoteListCtrl())
      list->FocusEditedNote(note);
}

// The category reopens its last edited note when it is picked again, and
// the account the note asked for last when its main window opens next.
void TQVApp::RememberEditedNote(TQVBaseQuivetUser &AUser, PRT_Note AShown, PRT_Note AAsked) {
  if (PRT_Category category = AShown ? AShown->NoteCategory : nullptr) {
    category->LastEditNote = AShown;
    category->LastEditNoteID = AShown->BaseObj.ObjMemID;
    category->LastEditNoteTick = fClock.now();
  }
  if (PUserSettings settings = AAsked ? AUser.UserSetting() : nullptr)
    settings->LastNoteID = AAsked->BaseObj.ObjMemID;
}

void TQVApp::ShowAccountStatus() {
  TQVBaseQuivetUser *user = fUserSession->CurrentUser();
  if (!fStartForm || !user)
    return;
  // The run's end is told while its thread is still being joined, so the
  // session's status says how it stands, not IsSyncing.
  TQVBaseQuivetSyncAgent *agent = user->SyncAgent();
  QString sync;
  switch (agent ? agent->SyncSession().SyncingStatus : syncingStatusNone) {
  case syncingStatusNone:
    sync = QStringLiteral("尚未同步");
    break;
  case syncingStatusEndFinished:
    sync = QStringLiteral("同步完成");
    break;
  case syncingStatusEndError:
    sync = QStringLiteral("同步失败");
    break;
  default:
    sync = QStringLiteral("正在同步…");
    break;
  }
  fStartForm->SetStatusText(QStringLiteral("已登录 ") + user->QuivetUniqueName() +
                            QStringLiteral(" · ") + sync);
}

void TQVApp::DoOnLoginDone() {
  TQVUserLogin *login = fUserLogin.get();
  if (!login)
    return;
  PRT_LoginUserInfo info = login->GetLoginUserInfo();
  if (login->LoginType() == loginQuivet)
    SystemSettings().LastTovikUserName = info->LoginAccount;
  info->IsKeepLogin = login->IsKeepLogin();
  info->LoginType = login->LoginType();
  TQVBaseQuivetUser *user = DoOnLoginSuccess(*this, *login);
  fUserLogin.reset();
  if (user) {
    CloseLoginForms();
    HandOverSendToFiles();
  }
}

void TQVApp::CloseLoginForms() {
  TQVBaseUIMgrData &data = fUIMgr->BaseUIData();
  for (TfrmAppBaseForm **slot : {&data.LoginExForm, &data.LoginForm})
    if (TfrmAppBaseForm *form = *slot) {
      *slot = nullptr;
      form->CloseForm(nullptr);
    }
}

void TQVApp::ShowStartForm() {
  QVLog(QString::fromLatin1(SourceName), QStringLiteral("[TQVApp.ShowStartForm]"), true, 0);
  if (!fStartForm) {
    auto *form = new TfrmStart(this, ProductVersion());
    form->OnClosed = [this] {
      fStartForm = nullptr;
      ExitAppEvent(nullptr);
    };
    fStartForm = form;
  }
  fStartForm->show();
  fStartForm->raise();
  fStartForm->activateWindow();
  if (auto *prompt =
          dynamic_cast<QWidget *>(fUIMgr ? fUIMgr->BaseUIData().UnLockLocalUserForm : nullptr))
    TieUnlockPromptToStartForm(*prompt);
  FocusUnlockPrompt();
}

// A locked account's unlock prompt is what must be answered first, so the
// start window stays beneath it, also when a person clicks the start
// window.  The prompt (a dialog) is made transient for the start window,
// which window managers keep above it; the window system learns of the tie
// when the prompt is mapped.
//
// A prompt not on the screen takes the tie with its next showing (the UI
// manager tells before it shows the prompt).  One already shown must be
// shown anew, but only once the window manager has it on the screen: a
// window hidden and shown again before the window manager took it can be
// lost between the two (the window manager, behind on a loaded machine,
// takes the hiding after the first showing and never shows it again), so a
// prompt not yet exposed is shown anew when it is.
void TQVApp::TieUnlockPromptToStartForm(QWidget &APrompt) {
  QWindow *start = fStartForm ? fStartForm->windowHandle() : nullptr;
  if (!start)
    return;
  APrompt.winId(); // its window, to hold the tie
  QWindow *window = APrompt.windowHandle();
  if (!window || window->transientParent() == start)
    return;
  if (!APrompt.isVisible()) {
    window->setTransientParent(start);
  } else if (window->isExposed()) {
    APrompt.hide();
    window->setTransientParent(start);
    APrompt.show();
  } else {
    TieOnceExposed(APrompt);
  }
}

void TQVApp::TieOnceExposed(QWidget &APrompt) {
  new TExposedOnce(APrompt.windowHandle(), [this, prompt = QPointer<QWidget>(&APrompt)] {
    if (prompt && prompt->isVisible())
      TieUnlockPromptToStartForm(*prompt);
  });
}

// The keyboard goes back to a shown unlock prompt.
void TQVApp::FocusUnlockPrompt() {
  TfrmAppBaseForm *unlock = fUIMgr ? fUIMgr->BaseUIData().UnLockLocalUserForm : nullptr;
  auto *prompt = dynamic_cast<QWidget *>(unlock);
  if (!prompt || !prompt->isVisible())
    return;
  unlock->BringFormToFront(nullptr);
  unlock->FocusForm(nullptr);
}

void TQVApp::DoDayCheckTask(PNormalTimerTask) {
  const QDate today = QDate::currentDate();
  if (today == fRunDate)
    return;
  fRunDate = today;
  StartSplashDownload();
  UseTodaysLog();
  DoCheckUpdate();
}

void TQVApp::StartSplashDownload() {
  if (fSplashThread && !fSplashThread->Finished())
    return; // today's download still runs
  if (fSplashThread)
    fSplashThread->WaitFor();
  fSplashThread = std::make_unique<TDownloadSplashThread>(this);
  fSplashThread->Start();
}

void TQVApp::DoCheckUpdate() {
  TQVBaseAppUpdateMgr *manager = GetUpdateMgr();
  if (!manager->GetUpdateInfo())
    manager->SetUpdateInfo(manager->CheckOutUpdateInfo());
  manager->CheckUpdate(manager->GetUpdateInfo());
}

void TQVApp::UseTodaysLog() {
  const QString logName = Path()->AppV9LogFilename();
  if (logName != DefaultLogFile().FileName())
    DefaultLogFile().SetFileName(logName);
}

// exit() was called from inside the UI loop, and goes on to free what the
// account's threads use once this returns: the run ends here the way the
// shutdown command and Finalize end it (the open notes saved, the account
// signed out, every thread of the account and of the application stopped
// and joined), with waits that no longer run the loop.
void TQVApp::EndBeforeExit() {
  QVLog(QString::fromLatin1(SourceName),
        QStringLiteral("the process ends by exit() from its loop: the run ends first"), true, 0);
  if (fConsole)
    fWindows.sendMessage(fConsole->Handle(), {QuivetAppCmd, QuivetAppCmd_ShutDown, 0, {}});
  Finalize();
  StopShutDownMonitor();
}

void TQVApp::Finalize() {
  qvplatform::disarmLoopExit();
  StartShutDownMonitor(kFinalizeMonitorMs);
  QVLog(QString::fromLatin1(SourceName), QStringLiteral("TQVApp.Finalize begin"), true, 0);
  // Sticky notes save their text while their pages can still answer.
  if (fUIMgr)
    fUIMgr->CloseStickyNotes();
  fChromeApp.reset(); // forgets every browser and shuts the engine's use down
  if (fSplashThread) {
    fSplashThread->Terminate();
    fSplashThread->NotifyTerminate();
    fSplashThread->WaitFor();
    fSplashThread.reset();
  }
  if (TfrmStart *form = fStartForm) {
    fStartForm = nullptr;
    form->OnClosed = nullptr;
    delete form;
  }
  QObject::disconnect(fLoginFormWatch);
  if (fUIMgr) {
    fUIMgr->Finalize();
    BaseAppData().UIMgr = nullptr;
    fUIMgr.reset();
  }
  fConsole.reset();
  fSessionEnd.reset();
  fUserLogin.reset();
  if (TQVBaseQuivetUser *user = fUserSession ? fUserSession->CurrentUser() : nullptr)
    fUserSession->Logout(user);
  SaveSystemDatabase();
  BaseAppData().UserSession = nullptr;
  fUserSession.reset();
  BaseAppData().UserStore = nullptr;
  fUserStore.reset();
  BaseAppData().Network = nullptr;
  fNetwork.reset();
  BaseAppData().UpdateMgr = nullptr;
  fUpdateMgr.reset(); // joins its threads
  BaseAppData().HotKeyMgr = nullptr;
  fHotKeyMgr.reset(); // lets go of its keys
  BaseAppData().FeedBackMgr = nullptr;
  fFeedBackMgr.reset();
  fAppController.reset();    // its timer tasks end with it
  fCursorBlinkPause.reset(); // its task ends with it
  QVLog(QString::fromLatin1(SourceName), QStringLiteral("TQVApp.Finalize end"), true, 0);
}

PNormalTimerTask TQVApp::AddTimerTask(int32_t AInterval, const QString &ADebugHint) {
  return fScheduler.AddTimerTask(AInterval, ADebugHint);
}

void TQVApp::RestartAppTimerTaskTimer() {
  fScheduler.RestartAppTimerTaskTimer();
}

void TQVApp::ExitAppEvent(QObject *) {
  PostMessage(QuivetAppCmd, QuivetAppCmd_ShutDown, 0);
}

void TQVApp::StartShutDownMonitor(uint32_t ATimeOut) {
  std::lock_guard lock(fMonitorLock);
  if (fMonitor.joinable())
    return; // one monitor per process
  const auto timeout = std::chrono::milliseconds(ATimeOut == 0 ? kDefaultMonitorMs : ATimeOut);
  fMonitor = std::thread([this, timeout] {
    std::unique_lock wait(fMonitorLock);
    if (fMonitorWake.wait_for(wait, timeout, [this] { return fMonitorCancelled; }))
      return;
    // The orderly end did not come in time: end the process as it stands.
    std::_Exit(0);
  });
}

void TQVApp::StopShutDownMonitor() {
  {
    std::lock_guard lock(fMonitorLock);
    fMonitorCancelled = true;
  }
  fMonitorWake.notify_all();
  if (fMonitor.joinable())
    fMonitor.join();
}
