// The UI manager; see tqvuimgr.h.
#include "app/tqvuimgr.h"

#include "app/timportprogressjuictrl.h"
#include "base/bases/qvbase_formmessages.h"
#include "base/bases/qvbase_requirecallback.h"

#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tusersettings.h"
#include "exchange/quivet_import.h"
#include "platform/ipcmessages.h"
#include "platform/quivetappcmd.h"
#include "ui/desktools/desktools.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tappcheckupdatejuictrl.h"
#include "ui/dialogs/tappfeedbackjuictrl.h"
#include "ui/dialogs/tappsettingjuictrl.h"
#include "ui/dialogs/tappsplashjuictrl.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/dialogs/tnoticejuictrl.h"
#include "ui/dialogs/tsendmaildialogjuictrl.h"
#include "ui/dialogs/tunlocklocaluserdialogjuictrl.h"
#include "ui/dialogs/tuserinfodialogjuictrl.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"
#include "ui/forms/qvuijsonform.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Makes, shows and frees the client's dialogs and windows. A dialog is opened by its code: JuiFile
// finds its description in the current theme, fDialogs holds the factory registered for its
// controller, and OpenDialog joins both into a loaded window that is not yet shown. Windows meant
// to exist once live in the slots of BaseUIData, which later calls reuse; OpenAndShow also
// remembers its windows by code. Locking an account hides its windows, while DoLogout and Finalize
// close or free them. Several methods run a nested event loop (the splash wait, modal dialogs, the
// capture), so windows and the account can change before they return.
QWidget *WidgetOf(TfrmAppBaseForm *AForm) {
  return dynamic_cast<QWidget *>(AForm);
}

bool IsVisible(TfrmAppBaseForm *AForm) {
  QWidget *w = WidgetOf(AForm);
  return w && w->isVisible();
}

// AForm must not be null. Showing comes first, since a hidden window cannot take the focus.
void Raise(TfrmAppBaseForm *AForm) {
  AForm->ShowForm(nullptr);
  AForm->BringFormToFront(nullptr);
  AForm->FocusForm(nullptr);
}

// A notice is a bare message over the other windows, not a dialog: no frame,
// no taskbar entry, and above the others when its description says "top".
TJuiDialogForm *AsNotice(TJuiDialogForm *AForm) {
  // A null form passes through, so the result of OpenDialog can be wrapped directly. The flags
  // must be set before the window is shown, because Qt hides a visible window when they change.
  // Qt::Widget is zero and adds nothing.
  if (AForm)
    AForm->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint |
                          (AForm->IsTopMost() ? Qt::WindowStaysOnTopHint : Qt::Widget));
  return AForm;
}

} // namespace

TQVUIMgr::TQVUIMgr(TQVBaseApp *App, QStringList AArguments)
    : TQVBaseAppUIMgr(App), fArguments(std::move(AArguments)) {
  // Registering in the constructor makes these dialogs available before Initialize runs.
  RegisterOwnDialogs();
  RegisterMoreDialogs();
}

// The dialogs whose controllers the UI kit builds; each window owns its
// controller.
void TQVUIMgr::RegisterOwnDialogs() {
  RegisterDialog(QStringLiteral("AppSetting"), [](TJuiDialogForm *AForm) {
    return new TAppSettingJuiCtrl(AForm, AForm->App(), true);
  });
  RegisterDialog(QStringLiteral("UserDlgUnlock"), [](TJuiDialogForm *AForm) {
    return new TUnlockLocalUserDialogJuiCtrl(AForm, AForm->App(), true);
  });
  RegisterDialog(QStringLiteral("NoteEncrypt"), [](TJuiDialogForm *AForm) {
    return new TEncryptDialogJuiCtrl(AForm, AForm->App(), true);
  });
  RegisterDialog(QStringLiteral("NoteDecrypt"), [](TJuiDialogForm *AForm) {
    return new TDecryptDialogJuiCtrl(AForm, AForm->App(), true);
  });
  RegisterDialog(QStringLiteral("NoteInfoPanel"), [](TJuiDialogForm *AForm) {
    return new TNoteInfoPanelJuiCtrl(AForm, AForm->App(), true);
  });
}

TQVUIMgr::~TQVUIMgr() {
  // Finalize may have run already; a second run finds the slots empty. It reads the application's
  // data, so the application must still exist here.
  Finalize();
}

// Codes are stored in lower case and OpenDialog looks them up the same way, so case does not
// matter. Registering a code again replaces its factory.
void TQVUIMgr::RegisterDialog(const QString &AJuiCode, TDialogCtrlFactory AFactory) {
  fDialogs.insert(AJuiCode.toLower(), std::move(AFactory));
}

void TQVUIMgr::Log(const QString &AText) const {
  App()->QVLog(QString::fromLatin1(SourceName), AText, true, 0);
}

TQVBaseQuivetUser *TQVUIMgr::CurrentUser() const {
  TQVBaseUserSession *session = App()->UserSession();
  return session ? session->GetCurrentUser() : nullptr;
}

void TQVUIMgr::Initialize() {
  TestTraySwitch();
}

void TQVUIMgr::TestTraySwitch() {
  // The arguments count just while no mode is set. Once ShowUserMainForm has set mode 3, a client
  // started with "/tray" no longer reports tray mode.
  if (App()->GetAppUIRunMode() != 0)
    return;
  for (const QString &argument : fArguments)
    if (argument.toLower().contains(QLatin1String("tray"))) {
      App()->SetAppUIRunMode(2);
      return;
    }
}

bool TQVUIMgr::GetIsInTrayMode() {
  TestTraySwitch();
  return App()->GetAppUIRunMode() == 2;
}

void TQVUIMgr::SetUITheme(const QString &Value) {
  // Setting the same theme again neither calls the handler nor writes to the account's store.
  if (Value == UITheme())
    return;
  TQVBaseAppUIMgr::SetUITheme(Value);
  if (OnThemeChanged)
    OnThemeChanged(Value);
  // The choice is stored with the signed-in account; with nobody signed in it is passed to the
  // base class and the handler but not saved here.
  if (TQVBaseQuivetUser *user = CurrentUser(); user && user->UserSetting()) {
    user->UserSetting()->Theme = Value;
    SaveUserThemeToDB(*user->UserSetting(), user->LocalStore());
  }
}

// An empty result means that the dialog cannot be shown: there is no path object, or the file does
// not exist. Callers test for it before they build a window.
QString TQVUIMgr::JuiFile(const QString &AJuiCode) const {
  TQVBaseAppPath *path = App()->Path();
  if (!path)
    return {};
  const QString file = path->GetJuiUrl(UITheme(), AJuiCode);
  return QFileInfo(file).isFile() ? file : QString();
}

TJuiDialogForm *TQVUIMgr::OpenDialog(const QString &AJuiCode, TQVBaseQuivetUser *AUser,
                                     TfrmAppBaseForm **ASlot) {
  // The file is looked up before the slot, so a theme without this dialog gives null even when a
  // window is already open.
  const QString file = JuiFile(AJuiCode);
  if (file.isEmpty()) {
    Log(QStringLiteral("[TQVUIMgr.OpenDialog] no dialog file for %1").arg(AJuiCode));
    return nullptr;
  }
  // A filled slot gives back its window as it is, without comparing its account with AUser or
  // loading it again. A window of another class gives null.
  if (ASlot && *ASlot)
    return dynamic_cast<TJuiDialogForm *>(*ASlot);
  const auto factory = fDialogs.constFind(AJuiCode.toLower());
  if (factory == fDialogs.cend()) {
    Log(QStringLiteral("[TQVUIMgr.OpenDialog] %1 is not available in this build").arg(AJuiCode));
    return nullptr;
  }
  auto *form = new TJuiDialogForm(App(), AUser);
  TBaseVgJuiFormCtrl *ctrl = (*factory)(form);
  form->SetFormCtrl(ctrl);
  if (!ctrl->LoadFromJUI(form->ClientLayout(), App()->Path()->GetQVV90AppVerThemeDataPath(),
                         file)) {
    // The error text must be read before the window is deleted, because the window owns the
    // controller.
    Log(QStringLiteral("[TQVUIMgr.OpenDialog] %1 not shown: %2").arg(AJuiCode, ctrl->LoadError()));
    delete form;
    return nullptr;
  }
  // The slot is filled after a successful load, so a failed one leaves no pointer to a deleted
  // window.
  if (ASlot)
    *ASlot = form;
  return form;
}

// A window of another account (one signed out meanwhile) shows nothing of
// the account asking: it closes and a new one opens.
void TQVUIMgr::OpenAndShow(const QString &AJuiCode, TQVBaseQuivetUser *AUser,
                           TfrmAppBaseForm **ASlot, bool ACentre) {
  // The QPointer turns null when its window is deleted, so closed windows need no removal from the
  // map. A visible window of the same account is just raised; in the other cases OpenDialog
  // supplies the window.
  QPointer<TJuiDialogForm> &shown = fShownDialogs[AJuiCode.toLower()];
  if (shown && shown->User() != AUser)
    shown->CloseForm(nullptr);
  else if (shown && IsVisible(shown)) {
    Raise(shown);
    return;
  }
  TJuiDialogForm *form = OpenDialog(AJuiCode, AUser, ASlot);
  if (!form)
    return;
  shown = form;
  if (ACentre)
    form->SetCenterOnScreen(true);
  form->ShowForm(nullptr);
}

// The slot is emptied before the delete, so code that runs during the destruction finds no
// half-destroyed window there. An empty slot is fine.
void TQVUIMgr::FreeSlot(TfrmAppBaseForm *&ASlot) {
  TfrmAppBaseForm *form = ASlot;
  ASlot = nullptr;
  delete form;
}

void TQVUIMgr::ShowAppLoginForm() {
  TJuiDialogForm *form = OpenDialog(QStringLiteral("UserLogin"), nullptr, &BaseUIData().LoginForm);
  if (!form)
    return;
  form->SetCenterOnScreen(true);
  // The login window is loaded before the wait, so it can appear as soon as the splash has gone.
  WaitSplashForm();
  // While LoginExForm exists it gets the front and the focus, and the login window behind it is
  // not raised.
  if (TfrmAppBaseForm *sub = BaseUIData().LoginExForm) {
    sub->BringFormToFront(nullptr);
    sub->FocusForm(nullptr);
    return;
  }
  Raise(form);
}

// A splash without a picture is freed at once: the start window then
// stands in, and nothing waits on a window that is never shown.
void TQVUIMgr::ShowAppSplashForm() {
  // The splash is not a TJuiDialogForm, so it is built by its own controller class and not by
  // OpenDialog. A second call while one is up does nothing.
  const QString file = JuiFile(QStringLiteral("AppSplash"));
  if (file.isEmpty() || BaseUIData().SplashForm)
    return;
  QString error;
  TfrmBaseVG *form = TAppSplashJuiCtrl::MakeForm(App(), file, &error);
  if (!form) {
    Log(QStringLiteral("[TQVUIMgr.ShowAppSplashForm] AppSplash not shown: %1").arg(error));
    return;
  }
  auto *ctrl = dynamic_cast<TAppSplashJuiCtrl *>(form->FormCtrl());
  if (!ctrl->Initialize()) {
    delete form;
    return;
  }
  BaseUIData().SplashForm = form;
  ctrl->Execute();
}

void TQVUIMgr::HideAppSplashForm() {
  // Emptying the slot first means that a WaitSplashForm called from here on finds no splash and
  // returns at once.
  TfrmAppBaseForm *splash = BaseUIData().SplashForm;
  BaseUIData().SplashForm = nullptr;
  if (splash)
    splash->CloseForm(nullptr);
}

void TQVUIMgr::WaitSplashForm() {
  // Blocks the caller but keeps handling events until the splash is destroyed or SplashWaitMs has
  // passed, whichever comes first. Without a splash it returns at once.
  auto *splash = dynamic_cast<QObject *>(BaseUIData().SplashForm);
  if (!splash)
    return;
  QEventLoop loop;
  QObject::connect(splash, &QObject::destroyed, &loop, &QEventLoop::quit);
  // The loop is the timer's context, so a timeout still pending when the loop has gone does
  // nothing.
  QTimer::singleShot(SplashWaitMs, &loop, &QEventLoop::quit);
  loop.exec();
  // Reached with a filled slot when the time ran out first. A splash that went by itself must have
  // cleared its slot by now, or it would be deleted twice.
  if (BaseUIData().SplashForm)
    FreeSlot(BaseUIData().SplashForm);
}

void TQVUIMgr::ShowAppAboutForm() {
  OpenAndShow(QStringLiteral("AppAbout"), nullptr);
}

void TQVUIMgr::ShowAppFeedBackForm() {
  OpenAndShow(QStringLiteral("AppFeedback"), CurrentUser(), &BaseUIData().FeedBackForm);
}

void TQVUIMgr::ShowUserLinkWeixinForm(TQVBaseQuivetUser *AUser) {
  OpenAndShow(QStringLiteral("UserLinkWeixin"), AUser, nullptr, true);
}

void TQVUIMgr::ShowUserPayForm(TQVBaseQuivetUser *AUser) {
  TJuiDialogForm *form = OpenDialog(QStringLiteral("UserPay"), AUser, &BaseUIData().UserPayForm);
  if (!form)
    return;
  form->resize(812, 600);
  Raise(form);
}

void TQVUIMgr::ShowVIPGuide1Form() {
  OpenAndShow(QStringLiteral("DlgVIPGuide"), CurrentUser(), nullptr, true);
}

TfrmAppBaseForm *TQVUIMgr::ShowMoveDataDialog() {
  // The window is handed out unshown, or null when it cannot be opened; the caller shows it.
  return OpenDialog(QStringLiteral("DlgMoveData"), CurrentUser());
}

// The three settings entries share this one window and differ in the page they ask the controller
// for. OnSettingsOpened runs on every call, also when the window was already open, so its handler
// must bear being run again for the same controller.
TAppSettingJuiCtrl *TQVUIMgr::OpenSettings(TQVBaseQuivetUser *AUser) {
  TJuiDialogForm *form =
      OpenDialog(QStringLiteral("AppSetting"), AUser, &BaseUIData().SettingsForm);
  auto *ctrl = form ? dynamic_cast<TAppSettingJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (ctrl && RequireCallback(OnSettingsOpened, "OnSettingsOpened"))
    OnSettingsOpened(*ctrl);
  return ctrl;
}

void TQVUIMgr::ShowAppSettingForm(TQVBaseQuivetUser *AUser) {
  if (TAppSettingJuiCtrl *ctrl = OpenSettings(AUser))
    ctrl->ShowAppSetting();
}

void TQVUIMgr::ShowNetSettingForm(TQVBaseQuivetUser *AUser) {
  if (TAppSettingJuiCtrl *ctrl = OpenSettings(AUser))
    ctrl->ShowNetSetting();
}

void TQVUIMgr::ShowUserLockSettingForm(TQVBaseQuivetUser *AUser) {
  if (TAppSettingJuiCtrl *ctrl = OpenSettings(AUser))
    ctrl->ShowLockFirst();
}

// The notice stands over its window, or in the middle of the screen.
void TQVUIMgr::ShowAppMsgHint(const QString &AHint, int32_t AShowTick,
                              TfrmAppBaseForm *AParentForm) {
  // No slot is passed, so each notice is a window of its own and several can be up together.
  TJuiDialogForm *form = AsNotice(OpenDialog(QStringLiteral("HintCommon"), CurrentUser()));
  auto *ctrl = form ? dynamic_cast<TMessageHintJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (!ctrl)
    return;
  ctrl->SetHintMessage(AHint);
  // Subtracting the notice's own centre centres it on the parent. A parent at (100, 100) of 800 by
  // 600 has its centre at (499, 399); a notice of 300 by 100 has (149, 49), so it moves to (350,
  // 350).
  if (QWidget *parent = WidgetOf(AParentForm); parent && parent->isVisible())
    form->move(parent->geometry().center() - form->rect().center());
  else
    form->SetCenterOnScreen(true);
  ctrl->Execute(AParentForm, AShowTick);
}

void TQVUIMgr::ShowUserMainForm(TQVBaseQuivetUser *AUser) {
  // A locked account gets the unlock prompt instead, before any note window is shown again or the
  // main window is made.
  if (AUser && AUser->IsLocalLocked()) {
    ShowUserUnlockForm(CurrentUser());
    return;
  }
  ShowNoteEditorsAfterUnlock();
  // The main window is made once and then reused; AUser reaches the factory on the first call, not
  // on later ones.
  if (!BaseUIData().MainForm) {
    if (!MainFormFactory) {
      Log(QStringLiteral(
          "[TQVUIMgr.ShowUserMainForm] the main window is not available in this build"));
      return;
    }
    BaseUIData().MainForm = MainFormFactory(AUser);
  }
  // Mode 3 ends tray mode, since GetIsInTrayMode looks for 2.
  App()->SetAppUIRunMode(3);
  WaitSplashForm();
  Raise(BaseUIData().MainForm);
}

void TQVUIMgr::ShowUserInfoForm(int32_t /*X*/, int32_t /*Y*/) {
  if (TQVBaseQuivetUser *user = CurrentUser())
    OpenAndShow(QStringLiteral("UserInfoPanel"), user);
}

void TQVUIMgr::ShowUserUnlockForm(TQVBaseQuivetUser * /*AUser*/) {
  WaitSplashForm();
  TJuiDialogForm *form =
      OpenDialog(QStringLiteral("UserDlgUnlock"), CurrentUser(), &BaseUIData().UnLockLocalUserForm);
  // A prompt already on screen is left alone, so a second request does not disturb a password
  // being typed. The handler runs before the prompt appears, while it can still be arranged
  // without being seen.
  if (form && !form->isVisible()) {
    if (OnUnlockPromptShowing)
      OnUnlockPromptShowing(*form);
    Raise(form);
  }
}

void TQVUIMgr::ShowThankFeedBack() {
  TJuiDialogForm *form = AsNotice(LoadPlainDialog(QStringLiteral("HintFeedbackThk")));
  if (!form)
    return;
  // This window has no controller to time it, so the timer is set here. With the window as its
  // context, the timer never calls into a window that has already been deleted.
  QTimer::singleShot(ThankFeedbackMs, form, [form] { form->CloseForm(nullptr); });
  form->ShowForm(nullptr);
}

// Loads a description that needs no controller, so the code does not have to be registered in
// fDialogs. The caller owns the unshown window; null means that the file is missing or did not
// load.
TJuiDialogForm *TQVUIMgr::LoadPlainDialog(const QString &AJuiCode) {
  const QString file = JuiFile(AJuiCode);
  if (file.isEmpty())
    return nullptr;
  auto *form = new TJuiDialogForm(App(), nullptr);
  QString error;
  if (!LoadJuiFile(form, form->ClientLayout(), App()->Path()->GetQVV90AppVerThemeDataPath(), file,
                   &error)) {
    Log(QStringLiteral("[TQVUIMgr] %1 not shown: %2").arg(AJuiCode, error));
    delete form;
    return nullptr;
  }
  return form;
}

void TQVUIMgr::ShowHintMailSent() {
  TJuiDialogForm *form = AsNotice(OpenDialog(QStringLiteral("HintMailSent"), nullptr));
  if (auto *ctrl = form ? dynamic_cast<THintMailJuiCtrl *>(form->FormCtrl()) : nullptr)
    ctrl->Execute();
}

void TQVUIMgr::ShowSendMailForm(const QString &ANoteRemoteID) {
  TJuiDialogForm *form = OpenDialog(QStringLiteral("DlgSendMail"), CurrentUser());
  auto *ctrl = form ? dynamic_cast<TSendMailDialogJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (!ctrl) {
    // form is null when the dialog did not open, which delete accepts; otherwise this frees a
    // window whose controller has another type.
    delete form;
    return;
  }
  ctrl->SetNoteRemoteID(ANoteRemoteID);
  form->SetCenterOnScreen(true);
  // The window may delete itself while it runs modally. The QPointer is then null and the delete
  // below does nothing; otherwise it frees the window.
  const QPointer<TJuiDialogForm> alive(form);
  form->ShowModalForm(nullptr);
  delete alive.data();
}

// The pop-up's right edge stands at the point's x.
TfrmAppBaseForm *TQVUIMgr::ShowNoteInfoForm(PRT_Note ANote, int32_t X, int32_t Y) {
  if (!ANote)
    return nullptr;
  TJuiDialogForm *form = OpenDialog(QStringLiteral("NoteInfoPanel"), CurrentUser());
  // For X = 900 and a width of 300 the left edge is at 600.
  if (auto *ctrl = form ? dynamic_cast<TNoteInfoPanelJuiCtrl *>(form->FormCtrl()) : nullptr)
    ctrl->Execute(ANote, X - form->width(), Y);
  return form;
}

// The note password dialogs run modally; the caller's note is used only
// while they run.
void TQVUIMgr::ShowEncryptNoteForm(PRT_Note ANote) {
  if (!ANote || ANote->RemoteInfo.IsEncrypted)
    return;
  TJuiDialogForm *form = OpenDialog(QStringLiteral("NoteEncrypt"), CurrentUser());
  auto *ctrl = form ? dynamic_cast<TEncryptDialogJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (!ctrl) {
    delete form;
    return;
  }
  // The controller works on the caller's note directly, which holds because RunPasswordDialog
  // returns after the modal run has ended.
  ctrl->SetNote(ANote);
  form->SetCenterOnScreen(true);
  RunPasswordDialog(form);
}

void TQVUIMgr::ShowDecryptNoteForm(PRT_Note ANote, TNoteProc AOnAfterDecryptNote) {
  if (!ANote)
    return;
  TJuiDialogForm *form = OpenDialog(QStringLiteral("NoteDecrypt"), CurrentUser());
  auto *ctrl = form ? dynamic_cast<TDecryptDialogJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (!ctrl) {
    delete form;
    return;
  }
  ctrl->SetNote(ANote);
  ctrl->SetOnAfterDecryptNote(std::move(AOnAfterDecryptNote));
  form->SetCenterOnScreen(true);
  RunPasswordDialog(form);
}

// A note locked or unlocked changes the count of the encrypted filter.
void TQVUIMgr::RunPasswordDialog(TJuiDialogForm *AForm) {
  const QPointer<TJuiDialogForm> alive(AForm);
  AForm->ShowModalForm(nullptr);
  delete alive.data();
  // Posted whatever the outcome, so a cancelled dialog also refreshes the categories.
  PostMainFormCmd(App(), QuivetMainFormCmd_RefreshUICategory);
}

// Every window of the account may show note text (the main window, note
// windows, sticky notes, the note information pop-up): the lock hides them
// all, not only the main window.
void TQVUIMgr::DoLockUserUI(TQVBaseQuivetUser *AUser) {
  if (!AUser)
    return;
  // Note windows and sticky notes go through functions of their own; ShowUserMainForm brings the
  // note windows back with ShowNoteEditorsAfterUnlock.
  HideNoteEditorsForLock();
  HideStickyNotesWhileLocked();
  CloseVGPopMenu();
  // The rest of the account's windows, the main window among them.
  for (QWidget *window : QApplication::topLevelWidgets()) {
    // Qt's list holds every top-level window, so the cast skips those that are not the client's
    // forms, and the account test skips windows without an account, such as the login window. An
    // unlock prompt already open belongs to the account and would be hidden too, so lock first and
    // prompt afterwards.
    auto *form = dynamic_cast<TfrmAppBaseForm *>(window);
    if (form && form->User() == AUser && window->isVisible())
      form->HideForm(nullptr);
  }
}

// The picture is saved in the account's temporary folder: without an
// account there is nowhere to put it, so no capture starts.  The main window
// shown again comes up on top of the others: a note window that asked for
// the capture would end up behind it, so that window gets the front back.
// Hiding the main window for a capture the person started is no minimise:
// it leaves the account open (lock on minimise).  An account locked all the
// same (before the capture, or by its idle time meanwhile) shows nothing
// and takes nothing in, so its windows wait for the unlock and the picture
// is refused with a word.
QString TQVUIMgr::DoCaptureScreenFile() {
  if (!CurrentUser())
    return {};
  CloseVGPopMenu();
  // Kept in a QPointer because the asking window may be closed while the capture runs.
  const QPointer<QWidget> asking = QApplication::activeWindow();
  auto *main = dynamic_cast<TfrmQVBase *>(MainForm());
  const bool hideMain = main && main->isVisible();
  if (hideMain) {
    main->HideForAMoment();
    // Lets the hiding take effect before the screen is taken. User input is held back, so a click
    // cannot start something else in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  const QString file = RunCaptureScreen(
      App(), CurrentUser(), [this](const QByteArray &AJpg) { return DoSaveTempGraphicFile(AJpg); });
  // The account is asked for again, because it may have locked or signed out during the capture.
  // Returning here leaves the main window hidden.
  if (TQVBaseQuivetUser *user = CurrentUser(); user && user->IsLocalLocked()) {
    RefuseCaptureWhileLocked(file);
    return {};
  }
  // MainForm() is read again and main is not reused, since the window may have been freed
  // meanwhile.
  if (hideMain && MainForm()) {
    MainForm()->ShowForm(nullptr);
    if (asking && asking != dynamic_cast<QWidget *>(MainForm()) && asking->isVisible()) {
      asking->raise();
      asking->activateWindow();
    }
  }
  return file;
}

void TQVUIMgr::RefuseCaptureWhileLocked(const QString &AFile) {
  if (AFile.isEmpty())
    return; // the person left the capture: nothing to refuse
  QFile::remove(AFile);
  ShowAppMsgHint(QStringLiteral("沃叶已锁定，截图没有存入笔记。"), CaptureRefusedHintMs, nullptr);
}

void TQVUIMgr::ShowAppToolBar() {
  // A reference to the slot, so the assignment below registers the new bar.
  TfrmAppBaseForm *&bar = BaseUIData().ToolBarForm;
  if (!bar)
    bar = NewFloatingToolbar(
        App(), App()->Path() ? App()->Path()->GetQVV90AppVerThemeDataPath() : QString(),
        JuiFile(QStringLiteral("FloatToolBar")));
  // The saved layout is applied on every call, also to a bar that already exists.
  LoadToolbarLayout(bar);
  bar->ShowForm(nullptr);
}

void TQVUIMgr::HideAppToolBar() {
  TfrmAppBaseForm *bar = BaseUIData().ToolBarForm;
  if (!bar)
    return;
  // The layout must be saved first, while the window it is taken from still exists.
  SaveToolbarLayout(bar);
  BaseUIData().ToolBarForm = nullptr;
  delete bar;
}

void TQVUIMgr::SwitchToolBarEvent(QObject *) {
  if (TQVBaseQuivetUser *user = CurrentUser(); user && user->UserSetting()) {
    user->UserSetting()->IsShowToolbarForm = !user->UserSetting()->IsShowToolbarForm;
    user->SaveUserSetting_Toolbar();
  }
  TfrmAppBaseForm *bar = BaseUIData().ToolBarForm;
  auto *widget = dynamic_cast<QWidget *>(bar);
  // Showing is posted as a command, while closing acts directly. A missing bar counts as hidden,
  // so bar is not null in the else branch.
  if (!widget || !widget->isVisible())
    App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowToolBar, 0);
  else
    bar->CloseForm(nullptr);
}

TQVUIBaseAppFloatBar *TQVUIMgr::GetUIAppFloatBar() {
  return BaseUIData().ToolBarForm ? ToolbarFloatBar(BaseUIData().ToolBarForm) : nullptr;
}

QString TQVUIMgr::DoSaveTempGraphicFile(const QByteArray &AJpgGraphic) {
  // The clipboard is filled before the folder is looked up, so the picture can be pasted even when
  // no file is written. Without a GUI application there is no clipboard to ask for.
  if (auto *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                            ? QGuiApplication::clipboard()
                            : nullptr)
    clipboard->setImage(QImage::fromData(AJpgGraphic, "JPG"));
  TQVBaseQuivetUser *user = CurrentUser();
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  TQVBaseLocalAttachStore *attachs = store ? store->Attachs() : nullptr;
  const QString folder = attachs ? attachs->TempPath() : QString();
  if (folder.isEmpty())
    return {};
  // TempPath must end in a separator, because the name is appended directly. The milliseconds in
  // the name keep captures taken in quick succession apart.
  const QString file = folder + QStringLiteral("沃叶截图") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                       QStringLiteral(".jpg");
  QFile out(file);
  // A short write counts as a failure: the partial file is removed and the caller gets an empty
  // path.
  if (!out.open(QIODevice::NewOnly) || out.write(AJpgGraphic) != AJpgGraphic.size()) {
    out.remove();
    return {};
  }
  return file;
}

bool TQVUIMgr::TryAskUserConfirm(const QString &JuiCode, bool &confirm) {
  // confirm carries the setting both ways. Coming in, false means that the person no longer wants
  // the question, which counts as a yes. A question that cannot be shown counts as a no, so
  // nothing is deleted unasked.
  if (!confirm)
    return true;
  const QString file = JuiFile(JuiCode);
  if (file.isEmpty())
    return false;
  // Built directly and not through OpenDialog, because all the confirmation codes share one
  // controller class and this method needs that controller's answer.
  auto *form = new TJuiDialogForm(App(), CurrentUser());
  auto *ctrl = new TConfirmDialogJuiCtrl(form, App(), true);
  form->SetFormCtrl(ctrl);
  if (!ctrl->LoadFromJUI(form->ClientLayout(), App()->Path()->GetQVV90AppVerThemeDataPath(),
                         file)) {
    Log(QStringLiteral("[TQVUIMgr.TryAskUserConfirm] %1 not shown: %2")
            .arg(JuiCode, ctrl->LoadError()));
    delete form;
    return false;
  }
  form->SetCenterOnScreen(true);
  const int result = form->ShowModalForm(nullptr);
  // Only an explicit yes confirms: closing the question refuses.
  const bool confirmed = result == mrOk;
  // The wish not to be asked again counts only together with a yes; after a refusal confirm stays
  // true. It must be read before the window, and the controller with it, is deleted.
  if (confirmed)
    confirm = !ctrl->IsKeepSilent();
  delete form;
  return confirmed;
}

bool TQVUIMgr::TryAskUserConfirmDeleteNormalNote(bool &confirm) {
  return TryAskUserConfirm(QStringLiteral("ConfirmDeleteNote"), confirm);
}

bool TQVUIMgr::TryAskUserConfirmDeleteTrashNote() {
  // A local flag makes the question come up every time; a wish not to be asked again is dropped
  // with it.
  bool confirm = true;
  return TryAskUserConfirm(QStringLiteral("ConfirmDeleteTrash"), confirm);
}

bool TQVUIMgr::TryAskUserConfirmEmptyTrash() {
  bool confirm = true;
  return TryAskUserConfirm(QStringLiteral("ConfirmEmptyTrash"), confirm);
}

bool TQVUIMgr::TryAskUserConfirmDeleteCategory() {
  TQVBaseQuivetUser *user = CurrentUser();
  if (!user || !user->UserSetting()) {
    bool confirm = true;
    return TryAskUserConfirm(QStringLiteral("ConfirmDeleteCategory"), confirm);
  }
  // A reference into the account's settings, so the answer changes them in place, and they are
  // saved just when the flag has changed. Yes with "keep silent" turns true into false and saves;
  // the next call returns true without a window.
  bool &confirm = user->UserSetting()->DialogConfirm.DoOnDeletingCategory;
  const bool before = confirm;
  const bool result = TryAskUserConfirm(QStringLiteral("ConfirmDeleteCategory"), confirm);
  if (confirm != before)
    user->SaveUserSetting();
  return result;
}

void TQVUIMgr::ShowQuivetEvent(QObject * /*Sender*/) {
  TQVBaseQuivetUser *user = CurrentUser();
  if (!user) {
    // Signing in is left to the session when there is one, and the login window is the fallback
    // without it.
    if (TQVBaseUserSession *session = App()->UserSession())
      session->Login();
    else
      ShowAppLoginForm();
  } else if (user->IsLocalLocked()) {
    ShowUserUnlockForm(user);
  } else {
    ShowUserMainForm(user);
  }
}

void TQVUIMgr::SwitchShowHideQuivetEvent(QObject *Sender) {
  TQVBaseQuivetUser *user = CurrentUser();
  // Without an account or with a locked one there is nothing to hide, so the toggle leads to
  // signing in or unlocking each time.
  if (!user || user->IsLocalLocked())
    ShowQuivetEvent(Sender);
  else if (IsQuivetFunctionFormVisible())
    HideQuivetFunctionForm();
  else
    ShowQuivetFunctionForm();
}

bool TQVUIMgr::IsQuivetFunctionFormVisible() {
  return IsVisible(BaseUIData().MainForm);
}

void TQVUIMgr::HideQuivetFunctionForm() {
  if (TfrmAppBaseForm *main = BaseUIData().MainForm)
    main->HideForm(nullptr);
}

void TQVUIMgr::ShowQuivetFunctionForm() {
  if (BaseUIData().MainForm)
    ShowUserMainForm(CurrentUser());
}

// A check the user asked for neither downloads nor installs by itself.
void TQVUIMgr::CheckUpdateWithUIEvent(QObject * /*Sender*/) {
  App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_UpdateReady, 11);
  TQVBaseAppUpdateMgr *manager = App()->BaseAppData().UpdateMgr;
  if (!manager)
    return;
  PUpdateInfo info = manager->GetUpdateInfo();
  if (!info) {
    info = manager->CheckOutUpdateInfo();
    if (!info)
      return;
    manager->SetUpdateInfo(info);
    // Read back from the manager so that the changes below are made on the record it holds.
    info = manager->GetUpdateInfo();
  }
  // Cleared before the test for a known update, so a record filled by an earlier check loses its
  // automatic steps as well.
  info->IsAutoDownloadUpdate = false;
  info->IsAutoInstallUpdate = false;
  // An update already found needs no second query; otherwise the step is set back before the check
  // starts.
  if (info->IsHasUpdate)
    return;
  info->UpdateStep = up_check_none;
  manager->CheckUpdate(info);
}

void TQVUIMgr::Finalize() {
  // The progress window and the note windows go first, while the main window and the other slots
  // still exist.
  CloseImportProgress();
  CloseStickyNotes();
  CloseNoteEditorsNow();
  CloseUpdateForm();
  TQVBaseUIMgrData &data = BaseUIData();
  // Hidden first, so the main window leaves the screen before the slots are freed one after the
  // other. Each slot is null afterwards, which lets the destructor call this again.
  if (TfrmAppBaseForm *main = data.MainForm)
    main->HideForm(nullptr);
  for (TfrmAppBaseForm **slot :
       {&data.MainForm, &data.LoginForm, &data.LoginExForm, &data.ToolBarForm, &data.FeedBackForm,
        &data.SettingsForm, &data.SplashForm, &data.UnLockLocalUserForm, &data.SendMailForm})
    FreeSlot(*slot);
}

// The dialogs of the update, the notices, feedback, mail and the account.
template <typename T> static TBaseVgJuiFormCtrl *OwnedCtrl(TJuiDialogForm *AForm) {
  // Each instantiation is a plain function that serves as a factory, so T must have a constructor
  // taking the form, the application and a bool.
  return new T(AForm, AForm->App(), true);
}

void TQVUIMgr::RegisterMoreDialogs() {
  RegisterDialog(QStringLiteral("AppCheckUpdate"), OwnedCtrl<TAppCheckUpdateJuiCtrl>);
  RegisterDialog(QStringLiteral("AppAbout"), OwnedCtrl<TAboutJuiCtrl>);
  RegisterDialog(QStringLiteral("DlgMoveData"), OwnedCtrl<TBlockingHintJuiCtrl>);
  RegisterDialog(QStringLiteral("HintCommon"), OwnedCtrl<TMessageHintJuiCtrl>);
  RegisterDialog(QStringLiteral("HintMailSent"), OwnedCtrl<THintMailJuiCtrl>);
  RegisterDialog(QStringLiteral("AppFeedback"), OwnedCtrl<TAppFeedBackJuiCtrl>);
  RegisterDialog(QStringLiteral("DlgSendMail"), OwnedCtrl<TSendMailDialogJuiCtrl>);
  RegisterDialog(QStringLiteral("UserInfoPanel"), OwnedCtrl<TUserInfoDialogJuiCtrl>);
  RegisterDialog(QStringLiteral("UserLinkWeixin"), OwnedCtrl<TLinkWeixinJuiCtrl>);
  RegisterDialog(QStringLiteral("UserPay"), OwnedCtrl<TUserPayJuiCtrl>);
  RegisterDialog(QStringLiteral("DlgVIPGuide"), OwnedCtrl<TUserPayVipGuideJuiCtrl>);
}

// An update offer left open has no owner but the manager's registration,
// which its window clears as it goes.
void TQVUIMgr::CloseUpdateForm() {
  if (TQVBaseAppUpdateMgr *manager = App()->BaseAppData().UpdateMgr)
    delete manager->UpdateForm();
}

// One update window at a time, registered with the manager, which clears
// the registration when the window goes.
void TQVUIMgr::ShowAppUpdateForm() {
  TQVBaseAppUpdateMgr *manager = App()->BaseAppData().UpdateMgr;
  if (!manager)
    return;
  TfrmAppBaseForm *form = manager->UpdateForm();
  if (!form) {
    form = OpenDialog(QStringLiteral("AppCheckUpdate"), nullptr);
    if (!form)
      return;
    // Registered before it is shown, so a second call finds this window and opens no other. One
    // already visible is left as it is.
    manager->SetUpdateForm(form);
  }
  if (!IsVisible(form))
    form->ShowForm(nullptr);
}

// Nothing that shows or edits the account outlives its sign-out: the note
// windows save their text first, the settings window edits one account, and
// the browser host forgets the token it adds to page requests (the next
// editor hands it the token of the account it opens for).
void TQVUIMgr::DoLogout(TQVBaseQuivetUser *AUser) {
  // A null AUser stands for any account: the import progress and the settings window then close
  // whoever they belong to. With an account given, they close just when they are its own.
  if (fImportProgress && (!AUser || fImportProgress->User() == AUser))
    CloseImportProgress();
  if (AUser) {
    CloseStickyNotes();
    CloseNoteEditorsNow();
  }
  // Done before the early return below, so the token is dropped even when no settings window is
  // open.
  if (TChromeApp *host = TChromeApp::Instance())
    host->SetAuthToken(QString());
  TfrmAppBaseForm *settings = BaseUIData().SettingsForm;
  if (!settings || (AUser && settings->User() != AUser))
    return;
  // Emptied before closing, so the next OpenSettings makes a new window for the next account and
  // does not get this one back.
  BaseUIData().SettingsForm = nullptr;
  settings->CloseForm(nullptr);
}

// Freed at once rather than later: its timer must not read the manager of
// an account that is going.
void TQVUIMgr::CloseImportProgress() {
  // With no progress window open this deletes null and does nothing; afterwards the QPointer is
  // null by itself.
  delete fImportProgress.data();
}

void TQVUIMgr::ShowImportProgress(TNoteImportManager &AManager) {
  // Just one import is followed at a time, so a window left from an earlier one goes first.
  CloseImportProgress();
  TJuiDialogForm *form = OpenDialog(QStringLiteral("DlgImportProgress"), AManager.User());
  auto *ctrl = form ? dynamic_cast<TImportProgressJuiCtrl *>(form->FormCtrl()) : nullptr;
  if (!ctrl) {
    delete form;
    return;
  }
  // Remembered so that DoLogout and Finalize can free the window before the account and its import
  // manager go.
  fImportProgress = form;
  ctrl->Watch(AManager);
}
