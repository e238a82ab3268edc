// The registration window (see tuserregisterjuictrl.h).
#include "ui/dialogs/tuserregisterjuictrl.h"

#include "base/bases/tqvbaseapp.h"
#include "platform/quivetappcmd.h"
#include "session/tqvuserlogin.h"
#include "ui/dialogs/accountanswer.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/forms/juiwindow.h"

namespace {

// The page that posts the registration form: the answer comes next.
constexpr const char *kRegisterPostPath = "/service/register";

void ExpectRegistration(TQVUserLogin &ALogin) {
  ALogin.BeginLoginByPage(loginQuivet);
  ALogin.SetIsKeepLogin(true);
}

} // namespace

TUserRegisterJuiCtrl::TUserRegisterJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TLoginPageJuiCtrl(AForm, App, AIsOwned) {
  SetUrl(PassportUrl(QString::fromLatin1(AccountAnswerRegisterPath)));
}

std::unique_ptr<TChrome> TUserRegisterJuiCtrl::MakeView() {
  auto view = std::make_unique<TChrome_Register>(App(), Form());
  std::weak_ptr<int> life = Life();
  view->OnResourceResponse = [this, life](int AStatus, const QString &AUrl) {
    if (!life.expired())
      DoResourceResponse(AStatus, AUrl);
  };
  return view;
}

void TUserRegisterJuiCtrl::DoResourceResponse(int AHttpStatus, const QString &AUrl) {
  if (AHttpStatus == 200 && IsAnswerAddress(AUrl, kRegisterPostPath))
    HideWindow();
}

QString TUserRegisterJuiCtrl::UnservedText() const {
  return QStringLiteral("此服务不提供注册，请用已有的账号和密码登录。");
}

bool TUserRegisterJuiCtrl::PageLoaded(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                                      const std::function<QString()> &APageText) {
  // The answer is the registration page itself or the form's post.
  const char *path =
      IsAnswerAddress(AUrl, kRegisterPostPath) ? kRegisterPostPath : AccountAnswerRegisterPath;
  if (!TakePageAnswer(AHttpStatus, AUrl, AIsMainFrame, APageText, path))
    return false;
  // Signed in at once and kept, whatever the sign-in window's box says; the
  // account's name is what the sign-in dialog offers next time.
  TQVBaseUserLogin *login = Login();
  PRT_LoginUserInfo info = login->GetLoginUserInfo();
  info->IsKeepLogin = true;
  info->LoginType = loginQuivet;
  if (info->LoginAccount.isEmpty())
    info->LoginAccount = info->Name;
  login->SetIsKeepLogin(true);
  login->SetLoginType(loginQuivet);
  App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_LoginDone, 0);
  return true;
}

TJuiDialogForm *OpenUserRegister(TQVBaseApp *App) {
  auto *login = dynamic_cast<TQVUserLogin *>(App ? App->GetUserLogin() : nullptr);
  if (!login)
    return nullptr;
  return OpenLoginPageForm(App, QStringLiteral("UserRegister"), [&](TJuiDialogForm *AForm) {
    ExpectRegistration(*login);
    return new TUserRegisterJuiCtrl(AForm, App, true);
  });
}
