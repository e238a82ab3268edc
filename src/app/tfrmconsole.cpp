// The command window; see tfrmconsole.h.
#include "app/tfrmconsole.h"

#include "base/bases/qvbase_requirecallback.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseimportmgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "exchange/quivet_import_base.h"
#include "exchange/quivet_import_mail.h"
#include "platform/quivetappcmd.h"
#include "session/tqvuserlogin.h"
#include "ui/dialogs/accountanswer.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

using namespace qvplatform;

namespace {

// Sender buffers: a Send-To path, a notepad text, an indexer text.
constexpr int kSendToBuffer = 261;
constexpr int kNotepadBuffer = 4096;

constexpr uint32_t kShutDownMonitorMs = 2000;

// The run mode of a client signed in by another program: it stays in the tray.
constexpr int16_t kRunModeTray = 2;

// Import sources of code 269's argument.
constexpr int32_t kImportFromNotepad = 1;

bool IsImportableFile(const QString &APath) {
  const QFileInfo info(APath);
  return !APath.isEmpty() && info.isAbsolute() && info.isFile() && info.isReadable();
}

bool IsTextFile(const QString &APath) {
  return QFileInfo(APath).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

} // namespace

TfrmConsole::TfrmConsole(TQVBaseApp &App, WindowRegistry &Windows)
    : fApp(App), fWindows(Windows), fRouter(Windows),
      fOutlook([this](const TMailExchangeData &AMail, const QString &AFolder, QString &AError) {
        return ImportMail(AMail, AFolder, AError);
      }) {
  fRouter.SetCommandHandler(QuivetAppCmd_ShutDown,
                            [this](const WindowMessage &) { return DoShutDown(); });
  fRouter.SetCommandHandler(QuivetAppCmd_ShowOrLogin,
                            [this](const WindowMessage &) { return DoShowOrLogin(); });
  fRouter.SetCommandHandler(QuivetAppCmd_ShowMainForm, [this](const WindowMessage &) {
    if (IsSignedIn() && RequireCallback(OnShowMainForm, "OnShowMainForm"))
      OnShowMainForm();
    return int64_t(0);
  });
  fRouter.SetCommandHandler(QuivetAppCmd_Sync,
                            [this](const WindowMessage &m) { return DoSync(m.lParam); });
  fRouter.SetCommandHandler(QuivetAppCmd_LoginDone, [this](const WindowMessage &) {
    if (!IsSignedIn() && RequireCallback(OnLoginDone, "OnLoginDone"))
      OnLoginDone();
    return int64_t(0);
  });
  fRouter.SetCommandHandler(QuivetAppCmd_QueryLoginState,
                            [this](const WindowMessage &) { return DoQueryLoginState(); });
  fRouter.SetCommandHandler(QuivetAppCmd_ShowNotes,
                            [this](const WindowMessage &) { return DoShowNotes(); });
  fRouter.SetCommandHandler(QuivetAppCmd_ImportFiles,
                            [this](const WindowMessage &m) { return DoImportFiles(m.lParam); });
  fRouter.SetDataHandler(QuivetAppData_NotepadFile, [this](const WindowMessage &m) {
    return DoQueueImportFile(m.text, kImportFromNotepad);
  });
  fRouter.SetDataHandler(QuivetAppData_LoginJson,
                         [this](const WindowMessage &m) { return DoLoginAnswer(m.text); });
  fRouter.SetCommandHandler(QuivetAppCmd_NewStickyNote, [this](const WindowMessage &) {
    if (TQVBaseQuivetUser *user = CurrentUser(); user && fApp.UI())
      fApp.UI()->NewStickNoteForm(user, nullptr);
    return int64_t(0);
  });
  for (uint32_t msg : {QuivetAppEditNote, QuivetAppEditNoteByID})
    fRouter.SetMessageHandler(msg, [this](const WindowMessage &m) {
      if (IsSignedIn() && RequireCallback(OnEditNote, "OnEditNote"))
        OnEditNote(int32_t(m.wParam), int32_t(m.lParam));
      return int64_t(0);
    });
  RouteAccountCommands();
  fApp.SetCommandWindow(fRouter.Handle());
}

TfrmConsole::~TfrmConsole() {
  fEndpoint.reset();
  if (fApp.CommandWindow() == fRouter.Handle())
    fApp.SetCommandWindow(0);
}

bool TfrmConsole::Listen() {
  fEndpoint = IpcEndpoint::create(kQuivetApplicationClass, OutsideCodes(),
                                  [this](const IpcMessage &m) { return FromOutside(m); });
  return fEndpoint != nullptr;
}

std::vector<IpcAllowedCode> TfrmConsole::OutsideCodes() {
  return {
      // A second copy of the client.
      {QuivetAppCmd, QuivetAppCmd_ShutDown, 0},
      {QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0},
      {QuivetAppCmd, QuivetAppCmd_NewNote, 0},
      {QuivetAppCmd, QuivetAppCmd_Sync, 0},
      {WM_COPYDATA, QuivetAppData_SendToFile, kSendToBuffer},
      // The notepad.
      {QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0},
      {QuivetAppCmd, QuivetAppCmd_ShowNotes, 0},
      {WM_COPYDATA, QuivetAppData_LoginJson, kNotepadBuffer},
      {WM_COPYDATA, QuivetAppData_NotepadFile, kNotepadBuffer},
      // The indexer.
      {QuivetAppCmd, QuivetAppCmd_InitSearchDB, 0},
      {QuivetAppCmd, QuivetAppCmd_FinderSearchEnd, 0},
      {WM_COPYDATA, QuivetAppData_SearchResult, kFinderBufferSize},
      // The mail client's add-in.
      TQVOutlookServices::AllowedCode(),
  };
}

QString TfrmConsole::CopyDataText(const QByteArray &ABytes) {
  const qsizetype end = ABytes.indexOf('\0');
  return QString::fromUtf8(end < 0 ? ABytes : ABytes.left(end));
}

int64_t TfrmConsole::FromOutside(const IpcMessage &AMessage) {
  if (AMessage.msg == QVAutomationCall)
    return fOutlook.HandleCall(AMessage);
  WindowMessage message;
  message.msg = AMessage.msg;
  message.wParam = AMessage.code;
  message.lParam = AMessage.lParam;
  if (AMessage.msg == WM_COPYDATA)
    message.text = CopyDataText(AMessage.bytes);
  return fWindows.sendMessage(fRouter.Handle(), message);
}

TQVBaseQuivetUser *TfrmConsole::CurrentUser() const {
  TQVBaseUserSession *session = fApp.UserSession();
  return session ? session->CurrentUser() : nullptr;
}

// The windows close and the account signs out while the run goes on: a
// note window or the main window saves its open note on closing, which
// needs its page to answer, and the pages go when the run has ended.  The
// loop runs on while a window waits for its page, so a second shutdown (the
// session's second end signal) can arrive then: it finds the first under
// way and leaves it to finish, rather than freeing the waiting window.
int64_t TfrmConsole::DoShutDown() {
  if (fShuttingDown)
    return 0;
  fShuttingDown = true;
  // From here on the process ends within the monitor's time, whatever a
  // later step does.
  fApp.StartShutDownMonitor(kShutDownMonitorMs);
  Guarded("closing the windows", [this] {
    if (TQVBaseAppUIMgr *ui = fApp.UI())
      ui->Finalize();
  });
  Guarded("signing out", [this] {
    if (TQVBaseQuivetUser *user = CurrentUser())
      fApp.UserSession()->Logout(user);
  });
  if (RequireCallback(OnTerminate, "OnTerminate"))
    OnTerminate();
  return 0;
}

void TfrmConsole::Guarded(const char *AStep, const std::function<void()> &AAction) {
  try {
    AAction();
  } catch (...) {
    fApp.QVLog(QStringLiteral("quivet.console"),
               QStringLiteral("[TfrmConsole.DoShutDown] %1 failed").arg(QLatin1String(AStep)), true,
               0);
  }
}

int64_t TfrmConsole::DoSync(int64_t ALParam) {
  TQVBaseUserSession *session = fApp.UserSession();
  TQVBaseQuivetUser *user = session ? session->CurrentUser() : nullptr;
  TQVBaseQuivetSyncAgent *agent = user ? user->SyncAgent() : nullptr;
  if (!agent)
    return 0;
  agent->SyncData().IsShowBallonHint = uint8_t(ALParam & 0xFF);
  user->SyncQuivetAll(ALParam == 1 ? QStringLiteral("m=m") : QStringLiteral("m=a"));
  return 0;
}

int64_t TfrmConsole::DoQueryLoginState() const {
  if (!fApp.UserSession())
    return 1;
  return IsSignedIn() ? 3 : 2;
}

int64_t TfrmConsole::DoShowNotes() {
  if (!IsSignedIn())
    fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
  else if (RequireCallback(OnShowMainForm, "OnShowMainForm"))
    OnShowMainForm();
  return 0;
}

int64_t TfrmConsole::DoQueueImportFile(const QString &APath, int32_t ASource) {
  if (!IsSignedIn() || !IsImportableFile(APath))
    return 0;
  fImportFiles << APath;
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ImportFiles, ASource);
  return 1;
}

int64_t TfrmConsole::DoLoginAnswer(const QString &AText) {
  auto *login = dynamic_cast<TQVUserLogin *>(IsSignedIn() ? nullptr : fApp.GetUserLogin());
  // An attempt of the sign-in dialog runs: its own answer decides.
  if (!login || login->IsBusy())
    return 0;
  // The notepad's sign-in page is the account site's WeChat page.
  login->BeginLoginByPage(loginWeixin);
  if (!TakeAccountAnswer(*login, AText))
    return 0;
  login->SetIsKeepLogin(true);
  fApp.SetAppUIRunMode(kRunModeTray);
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_LoginDone, 0);
  return 1;
}

int64_t TfrmConsole::DoImportFiles(int64_t ASource) {
  // The queue empties whatever the import does with it.
  const QStringList files = std::exchange(fImportFiles, QStringList());
  TQVBaseQuivetUser *user = CurrentUser();
  TQVBaseImportMgr *importer = user ? user->Importer() : nullptr;
  if (files.isEmpty() || !importer)
    return 0;
  // Text files go where the importer puts notes; any other file takes the
  // whole batch to the default private category.
  PRT_Category category = nullptr;
  TQVBaseLocalObjectsStore *store = user->LocalStore();
  if (!std::all_of(files.begin(), files.end(), IsTextFile) && store && store->Categories())
    category = store->Categories()->DefaultPrivate();
  importer->ImportFiles(files, category, ASource == kImportFromNotepad ? kImportFromNotepad : 0);
  return 0;
}

bool TfrmConsole::ImportMail(const TMailExchangeData &AMail, const QString &AFolder,
                             QString &AError) {
  TQVBaseQuivetUser *user = CurrentUser();
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  if (!store || !store->Categories()) {
    AError = QStringLiteral("nobody is signed in");
    return false;
  }
  TQVImportFile_Mail importer(&fApp, nullptr, user, AFolder, store->Categories()->DefaultPrivate());
  const bool made = importer.ImportMail(AMail, AFolder);
  AError = importer.ErrorMessage();
  // The add-in only hears that the mail went in, and its folder is removed
  // next: an attachment left out of the note is told to the person here.
  if (made && !AError.isEmpty())
    ShowImportProblem(&fApp, AError);
  return made;
}
