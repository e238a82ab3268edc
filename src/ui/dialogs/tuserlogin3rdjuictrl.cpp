// Sign-in through another service (see tuserlogin3rdjuictrl.h).
//
// Page events:
//   resource 200 on the answer address   -> the window steps aside
//   the first page fails (no answer, or an HTTP error) -> closed, cancelled,
//                                            and the sign-in window says the
//                                            way is not offered (the rule of
//                                            every sign-in page)
//   load end > 400                        -> closed, cancelled
//   load end 2xx, answer taken            -> LoginDone; the group service's
//                                            sign-in cookies are cleared
//   load end of the group service's own sign-in page -> its box is placed
//                                            inside the window
#include "ui/dialogs/tuserlogin3rdjuictrl.h"

#include "base/bases/tqvbaseapp.h"
#include "platform/quivetappcmd.h"
#include "session/tqvuserlogin.h"
#include "ui/dialogs/accountanswer.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/forms/juiwindow.h"

#include <QUrl>

namespace {

// The group account service's sign-in page, on its own host.
constexpr const char *kZarlLoginPath = "/krt/login/";

bool IsZarlLoginPage(const QString &AUrl) {
  const QUrl url(AUrl);
  return url.scheme() == QLatin1String("https") &&
         url.path().startsWith(QLatin1String(kZarlLoginPath));
}

// The way of signing in as the sign-in window names it.
QString WayName(TLoginType ALoginType) {
  switch (ALoginType) {
  case loginQQ:
    return QStringLiteral("QQ");
  case loginSina:
    return QStringLiteral("新浪微博");
  case loginWeixin:
    return QStringLiteral("微信");
  default:
    return QStringLiteral("联想账号");
  }
}

} // namespace

TUserLogin3rdJuiCtrl::TUserLogin3rdJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                           TLoginType ALoginType, bool AIsOwned)
    : TLoginPageJuiCtrl(AForm, App, AIsOwned), fLoginType(ALoginType) {
  const QString path = LoginPath(ALoginType);
  if (!path.isEmpty())
    SetUrl(PassportUrl(path));
}

QString TUserLogin3rdJuiCtrl::LoginPath(TLoginType ALoginType) {
  switch (ALoginType) {
  case loginQQ:
    return QStringLiteral("/service/login?type=qq");
  case loginSina:
    return QStringLiteral("/service/login?type=sina");
  case loginLenovo:
    return QStringLiteral("/service/login?type=lenovo");
  case loginZarlV4:
    return QStringLiteral("/service/login?type=krtv4");
  case loginWeixin:
    return QStringLiteral("/service/login?type=weixin");
  default:
    return {};
  }
}

std::unique_ptr<TChrome> TUserLogin3rdJuiCtrl::MakeView() {
  auto view = std::make_unique<TChrome_Login>(App(), Form());
  std::weak_ptr<int> life = Life();
  view->OnResourceResponse = [this, life](int AStatus, const QString &AUrl) {
    if (!life.expired())
      DoResourceResponse(AStatus, AUrl);
  };
  return view;
}

void TUserLogin3rdJuiCtrl::DoResourceResponse(int AHttpStatus, const QString &AUrl) {
  if (AHttpStatus == 200 && IsAnswerAddress(AUrl, AccountAnswerLoginPath))
    HideWindow();
}

QString TUserLogin3rdJuiCtrl::UnservedText() const {
  return SignInWayUnservedText(WayName(fLoginType));
}

bool TUserLogin3rdJuiCtrl::PageLoaded(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                                      const std::function<QString()> &APageText) {
  if (AHttpStatus > 400) {
    CloseWindow(mrCancel);
    return false;
  }
  if (TakePageAnswer(AHttpStatus, AUrl, AIsMainFrame, APageText, AccountAnswerLoginPath)) {
    App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_LoginDone, 0);
    if (auto *view = dynamic_cast<TChrome_Login *>(View());
        view && Login()->LoginType() == loginZarlV4)
      view->ClearKRTCookies();
    return true;
  }
  if (AIsMainFrame && Login() && Login()->LoginType() == loginZarlV4 && IsZarlLoginPage(AUrl) &&
      View()) {
    for (const char *side : {"marginTop=\"22px\"", "marginLeft=\"125px\""})
      View()->ExecuteScript(QStringLiteral("document.getElementById(\"app_krt_login\").style.") +
                                side,
                            QStringLiteral("about:blank"));
  }
  return false;
}

TJuiDialogForm *OpenLogin3rd(TQVBaseApp *App, TLoginType ALoginType, bool AKeepLogin) {
  auto *login = dynamic_cast<TQVUserLogin *>(App ? App->GetUserLogin() : nullptr);
  if (!login)
    return nullptr;
  return OpenLoginPageForm(App, QStringLiteral("UserLogin3rd"), [&](TJuiDialogForm *AForm) {
    login->BeginLoginByPage(ALoginType);
    login->SetIsKeepLogin(AKeepLogin);
    auto *ctrl = new TUserLogin3rdJuiCtrl(AForm, App, ALoginType, true);
    login->SetLoginType(loginZarlV4);
    return ctrl;
  });
}
