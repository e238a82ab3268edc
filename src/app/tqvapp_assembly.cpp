// The client's assembly: which managers, views, callbacks and command
// routes the running program has.  Initialize calls Assemble once the
// environment check passed; the end-to-end tests start the program through
// the same Initialize, so what they drive is what a person gets.  Views the
// client makes later (the main window, its editor, note windows, the
// settings) take their desktop services from clientviews.h as they are made.
#include "app/tqvapp.h"

#include "app/clientdialogs.h"
#include "app/clientviews.h"
#include "app/tfrmconsole.h"
#include "app/tqvuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvlocalnotestore.h"
#include "desktop/notehotkeymgr.h"
#include "exchange/quivet_exchange.h"
#include "platform/machineid.h"
#include "platform/sessionend.h"
#include "session/clientservices.h"
#include "session/tfeedbackmanager.h"
#include "session/tqvusersession.h"
#include "ui/editor/quivet_template.h"
#include "ui/editor/qvui_editor.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainwindow/mainform.h"
#include "ui/theme/cursorblinkpause.h"
#include "ui/theme/tdatamodulenote.h"
#include "ui/tray/tdmappcontroller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace {

// Runs its action each time its window is shown, whatever path shows it.
class TShownWatch : public QObject {
public:
  TShownWatch(QWidget *AWindow, std::function<void()> AOnShown)
      : QObject(AWindow), fOnShown(std::move(AOnShown)) {
    AWindow->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject * /*AWatched*/, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Show)
      fOnShown();
    return false;
  }

private:
  std::function<void()> fOnShown;
};

// The main editor of a window, with the desktop's services.
std::unique_ptr<TQVUIBaseEditor> MakeMainEditor(TQVBaseApp *App, TQVBaseQuivetUser *AOwner) {
  auto editor = std::make_unique<TQVUIEditor>(App, AOwner, nullptr);
  ConnectEditor(*editor);
  return editor;
}

} // namespace

// The client's account objects: the library's and the sync's services,
// with the editor's templates behind the note store's template list (a
// template that names only a generator makes its note through them).
TQuivetUserServices TQVApp::AccountServices() {
  TQuivetUserServices services = ClientQuivetUserServices(fClock);
  services.MakeLocalStore = [makeStore = services.MakeLocalStore](TQVBaseApp *App,
                                                                  TQVBaseQuivetUser *AUser) {
    std::unique_ptr<TQVBaseLocalObjectsStore> store = makeStore(App, AUser);
    if (auto *notes = dynamic_cast<TQVLocalNoteStore *>(store ? store->Notes() : nullptr))
      notes->SetNoteTemplateLinkMaker([] { return std::make_unique<TNoteTemplateLink>(); });
    return store;
  };
  return services;
}

void TQVApp::Assemble() {
  // Import and export of every format the menus offer; a person's own
  // import (type 0) shows its progress with a cancel.  The notepad's saves
  // and the mail add-in's imports run unseen, as they always have.
  RegisterExchangeManagers([this](TNoteImportManager &AManager, int32_t AImportType) {
    if (AImportType == 0 && fUIMgr)
      fUIMgr->ShowImportProgress(AManager);
  });
  RegisterClientDialogs(*fUIMgr, this, [this](QWidget *AForm) {
    QObject::disconnect(fLoginFormWatch);
    fLoginFormWatch = QObject::connect(AForm, &QObject::destroyed, [this] { LoginFormGone(); });
  });
  fUIMgr->OnSyncStatusChange = [this] {
    ShowAccountStatus();
    if (TQVBaseQuivetUser *user = fUserSession->CurrentUser(); user && user->UIMain())
      user->UIMain()->NotifySyncStatusChange();
  };
  fUIMgr->MainFormFactory = [this](TQVBaseQuivetUser *AUser) { return MakeMainForm(AUser); };
  fUIMgr->OnUnlockPromptShowing = [this](QWidget &APrompt) { TieUnlockPromptToStartForm(APrompt); };
  // Every window takes its style from the one theme module, the desk
  // toolbar's menus of a client started into the tray included, and every
  // open window the colours of a theme the person chooses (the account's,
  // from its sign-in on).
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && !DataModuleNote) {
    auto *module = new TDataModuleNote(this);
    module->setParent(QCoreApplication::instance());
    module->SetTheme(TUserSettings().Theme);
  }
  // Window places are kept while they lie on the screen.
  SetPrimaryScreenSizeFunc([] {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
  });
  fUIMgr->OnThemeChanged = [](const QString &ATheme) {
    if (DataModuleNote)
      DataModuleNote->SetTheme(ATheme);
  };
  fUIMgr->OnSettingsOpened = [this](TAppSettingJuiCtrl &ACtrl) {
    GetHotKeyMgr();
    ConnectSettings(ACtrl, fHotKeyMgr.get(), Desktop());
  };
  fUIMgr->OnEditorMade = ConnectEditor;
  // 检查更新 and the feedback dialog find their managers in the
  // application's data: both exist from the start, not only from the first
  // timed update check minutes later.
  GetUpdateMgr();
  GetFeedBackMgr();
  // The tray icon (none on a desktop without a tray host: logged once).
  fAppController = std::make_unique<TdmAppController>(this, NewQtTrayIcon());
  fUIMgr->AppController = fAppController.get();
  fConsole = std::make_unique<TfrmConsole>(*this, fWindows);
  fConsole->OnTerminate = [] { QCoreApplication::exit(0); };
  fConsole->OnShowLogin = [this] { ShowLoginForm(); };
  fConsole->OnShowMainForm = [this] { ShowMainForm(); };
  fConsole->OnLoginDone = [this] { DoOnLoginDone(); };
  fConsole->OnEditNote = [this](int32_t AEditorID, int32_t ANoteID) {
    EditNote(AEditorID, ANoteID);
  };
  // The end of the session quits as 退出 does: the windows save their notes
  // and the account signs out while the loop still runs, which Finalize,
  // after the browser has gone, could no longer do.
  fSessionEnd = std::make_unique<qvplatform::SessionEnd>([this] { ExitAppEvent(nullptr); });
  // Text cursors rest after some seconds without input, so a dialog left
  // waiting (the sign-in's password box) lets the client sleep.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    fCursorBlinkPause = std::make_unique<TCursorBlinkPause>(this, fClock);
}

// The signed-in account's main window, with the editor of the client; with
// a tray icon its close button hides it and the client stays in the tray.
TfrmAppBaseForm *TQVApp::MakeMainForm(TQVBaseQuivetUser *AUser) {
  if (!AUser)
    return nullptr;
  auto *form = new TfrmMain(nullptr, this, AUser, MakeMainEditor);
  // Whoever shows the main window (sign-in, unlock, tray, a sticky note),
  // the start window goes.
  new TShownWatch(form, [this] { CloseStartForm(); });
  const ITrayIcon *tray = fAppController ? fAppController->TrayIcon() : nullptr;
  form->HideOnClose = tray && tray->IsAvailable();
  if (auto *model = dynamic_cast<TQVUIMain *>(AUser->UIMain()))
    ConnectMainModel(*model);
  return form;
}

TQVBaseAppFeedBackMgr *TQVApp::GetFeedBackMgr() {
  if (!fFeedBackMgr) {
    fFeedBackMgr = std::make_unique<TFeedbackManager>(this);
    BaseAppData().FeedBackMgr = fFeedBackMgr.get();
  }
  return fFeedBackMgr.get();
}

// The identity derived from this machine's id, found once; empty (asked
// again next time) when it cannot be made.
QString TQVApp::GetLocalMachineID() {
  QString &id = BaseAppData().LocalMachineID;
  if (id.isEmpty())
    id = qvplatform::MachineId().text();
  return id;
}

// "Default", or the channel the installation wrote beside the version's
// data.
QString TQVApp::GetInstallationChannel() {
  const QString file = Path()->GetQVV90AppVerDataPath() + QStringLiteral("installation.ini");
  if (!QFileInfo(file).isFile())
    return QStringLiteral("Default");
  const QString channel =
      QSettings(file, QSettings::IniFormat).value(QStringLiteral("System/Channel")).toString();
  return channel.isEmpty() ? QStringLiteral("Default") : channel;
}
