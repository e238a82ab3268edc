// The sign-in sub-windows (see tloginpagejuictrl.h).
#include "ui/dialogs/tloginpagejuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "platform/windowregistry.h"
#include "ui/dialogs/accountanswer.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"

#include <QFileInfo>

namespace {

// As long as the sign-in window's own notices stay.
constexpr int32_t SignInNoticeMs = 2000;

TQVBaseUIMgrData *UIData(TQVBaseApp *App) {
  // A non-null result also proves that App and App->UI() are set; the callers below rely on this
  // and do not test them again.
  return App && App->UI() ? &App->UI()->BaseUIData() : nullptr;
}

} // namespace

TLoginPageJuiCtrl::TLoginPageJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

TLoginPageJuiCtrl::~TLoginPageJuiCtrl() {
  // The token goes first: a load event arriving while the view is torn down then finds it expired
  // and does not touch this half-destroyed controller.
  fLife.reset();
  fView.reset();
  // The sign-in window takes the focus back.
  TQVBaseUIMgrData *data = UIData(App());
  TfrmAppBaseForm *login = data ? data->LoginForm : nullptr;
  // The message is posted, not sent, so the sign-in window handles it later, outside this
  // destructor. Without a registry or a window handle nothing is posted.
  if (auto *registry = qvplatform::WindowRegistry::current(); registry && login && login->Handle())
    registry->postMessage(login->Handle(), {QuivetFormFocus, 1, 0, {}});
}

QString TLoginPageJuiCtrl::PassportUrl(const QString &APath) const {
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  // The parts are joined without separators, so APath has to bring its leading slash.
  return net ? net->DefApiProto() + net->quivet_passport_site() + APath : QString();
}

void TLoginPageJuiCtrl::AfterLoadJui() {
  QWidget *place = FindVgObject(QStringLiteral("rtWebpage"));
  TChromeApp *engine = TChromeApp::Instance();
  // A second load keeps the browser already made, and a window with its own "WebPage" object gets
  // none from here.
  if (fBrowser || FindVgObject(QStringLiteral("WebPage")) || !place)
    return;
  fBrowser = new TvgQVJuiBrowser(place);
  fBrowser->setGeometry(place->rect());
  // The address is read now, so the page kind must have called SetUrl before the window file is
  // loaded.
  fBrowser->SetUrl(fUrl);
  fBrowser->show();
  if (!engine || fUrl.isEmpty())
    return; // no engine: the window shows its empty page and its buttons
  // MakeView is pure virtual and could not be called from the constructor; here the derived
  // controller is complete.
  fView = MakeView();
  std::weak_ptr<int> life = fLife;
  // Set before the view starts, so the first page's end of loading is not missed. The callback
  // tests the life token before it uses this, and the page text is fetched only if someone calls
  // the inner function.
  fView->OnLoadEnd = [this, life](int AStatus, const CefRef<ICefFrame> &AFrame) {
    if (!life.expired() && AFrame)
      DoLoadEnd(AStatus, AFrame->GetUrl(), AFrame->IsMain(),
                [AFrame] { return AFrame->GetText(); });
  };
  StartPageView(*fView, *fBrowser, App());
}

bool TLoginPageJuiCtrl::Execute() {
  if (fUrl.isEmpty()) {
    HideWindow();
    return false;
  }
  // Qt applies a modality change only to a hidden window, so it has to come before ShowForm.
  if (auto *window = dynamic_cast<QWidget *>(Form()))
    window->setWindowModality(Qt::ApplicationModal);
  if (Form())
    Form()->ShowForm(nullptr);
  return true;
}

bool TLoginPageJuiCtrl::DoLoadEnd(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                                  const std::function<QString()> &APageText) {
  // The first-page rule comes before the page kind's own handling, so PageLoaded does not see a
  // failed first page. Nothing of the controller is used after CloseWindow.
  if (fFirstPage.FirstPageFailed(AHttpStatus, AIsMainFrame)) {
    TellSignInWindow(UnservedText());
    CloseWindow(mrCancel);
    return false;
  }
  return PageLoaded(AHttpStatus, AUrl, AIsMainFrame, APageText);
}

TQVBaseUserLogin *TLoginPageJuiCtrl::Login() const {
  return App() ? App()->GetUserLogin() : nullptr;
}

bool TLoginPageJuiCtrl::IsAnswerAddress(const QString &AUrl, const char *APath) const {
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  return net && IsAccountAnswerAddress(*net, AUrl, APath);
}

bool TLoginPageJuiCtrl::TakePageAnswer(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                                       const std::function<QString()> &APageText,
                                       const char *APath) {
  TQVBaseUserLogin *login = Login();
  // The tests run left to right, so APageText is called only for a main-frame page with a status
  // from 200 to 299 at the answer's address. A 404 there returns false without reading the page.
  if (AHttpStatus < 200 || AHttpStatus >= 300 || !AIsMainFrame || !login ||
      !IsAnswerAddress(AUrl, APath) || !TakeAccountAnswer(*login, APageText()))
    return false;
  // Only the result is set; the window stays open until the caller hides or closes it.
  if (auto *window = dynamic_cast<TJuiWindow *>(Form()))
    window->SetModalResult(mrOk);
  return true;
}

void TLoginPageJuiCtrl::HideWindow() {
  if (Form())
    Form()->HideForm(nullptr);
}

void TLoginPageJuiCtrl::TellSignInWindow(const QString &AText) const {
  if (TQVBaseUIMgrData *data = UIData(App()))
    App()->UI()->ShowAppMsgHint(AText, SignInNoticeMs, data->LoginForm);
}

void TLoginPageJuiCtrl::CloseWindow(int AModalResult) {
  // The result is set before closing, so it is already in place when the form closes.
  if (auto *window = dynamic_cast<TJuiWindow *>(Form()))
    window->SetModalResult(AModalResult);
  if (Form())
    Form()->CloseForm(nullptr);
}

TJuiDialogForm *
OpenLoginPageForm(TQVBaseApp *App, const QString &AJuiCode,
                  const std::function<TLoginPageJuiCtrl *(TJuiDialogForm *)> &AMake) {
  TQVBaseUIMgrData *data = UIData(App);
  if (!data || !App->Path())
    return nullptr;
  const QString themes = App->Path()->GetQVV90AppVerThemeDataPath();
  const QString file = App->Path()->GetJuiUrl(App->UI()->UITheme(), AJuiCode);
  // Tested before the earlier sub-window is closed: a missing file leaves that one open.
  if (!QFileInfo(file).isFile())
    return nullptr;
  // The shared pointer is emptied before the old window closes, so code run by the closing does
  // not find it there. If loading fails further down, the pointer stays null.
  if (TfrmAppBaseForm *open = std::exchange(data->LoginExForm, nullptr))
    open->CloseForm(nullptr);
  auto *form = new TJuiDialogForm(App, nullptr);
  TLoginPageJuiCtrl *ctrl = AMake(form);
  form->SetFormCtrl(ctrl);
  if (!ctrl->LoadFromJUI(form->ClientLayout(), themes, file)) {
    App->QVLog(
        QStringLiteral("quivet.login"),
        QStringLiteral("[OpenLoginPageForm] %1 not shown: %2").arg(AJuiCode, ctrl->LoadError()),
        true, 0);
    // The form was never shown nor stored in LoginExForm, so it can be deleted directly.
    delete form;
    return nullptr;
  }
  data->LoginExForm = form;
  if (auto *login = dynamic_cast<QWidget *>(data->LoginForm)) {
    // Centring is switched off so that showing the form keeps the position taken from the sign-in
    // window.
    form->SetCenterOnScreen(false);
    form->move(login->pos());
  }
  // The result is not used: a controller without a page address hides its window, and the form is
  // still returned and kept in LoginExForm.
  ctrl->Execute();
  return form;
}
