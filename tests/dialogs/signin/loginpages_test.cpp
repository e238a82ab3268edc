// The sign-in sub-windows of the default theme on the offscreen platform:
// the sign-in dialog's buttons open them over itself, and only the account
// site's answer on its own page signs in.
#include "signintestapp.h"

#include "ui/dialogs/tuserlogin3rdjuictrl.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/dialogs/tuserregisterjuictrl.h"
#include "ui/forms/juiwindow.h"

#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

// The passport's answer as the site's page delivers it. The id is a string here, and the tests
// expect it back as the number 77; displayAccount is what a registration leaves as LoginAccount.
const QString kAnswer = QStringLiteral(
    R"({"userId":"77","displayAccount":"new@example.org","nickname":"N","token":"t77"})");

// One local service serves the whole suite, while SetUp gives each test its own application and
// sign-in window.
class LoginPagesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  // The controller is handed to the form before the theme is loaded into the form's client layout.
  // A failed load stops here, and gtest then skips the test's body but still runs TearDown.
  void SetUp() override {
    fApp = std::make_unique<SignInTestApp>(*sService);
    auto *form = new TJuiDialogForm(fApp.get(), nullptr);
    fLoginForm = form;
    fLoginCtrl = new TUserLoginJuiCtrl(form, fApp.get(), true);
    form->SetFormCtrl(fLoginCtrl);
    ASSERT_TRUE(
        fLoginCtrl->LoadFromJUI(form->ClientLayout(), fApp->Themes(),
                                fApp->Themes() + QStringLiteral("default/zh_cn/UserLogin.jui")));
    // A place away from the origin, so that the later comparison of the two windows' positions
    // cannot hold merely because both sit at 0,0.
    form->move(140, 90);
    form->show();
    // The test builds the window itself, so it also fills the UI manager's slot for it.
    fApp->UI().BaseUIData().LoginForm = form;
  }
  void TearDown() override {
    // The cast gives null for an empty slot, and deleting null does nothing, so tests that leave
    // no sub-window need no case of their own.
    delete dynamic_cast<TJuiDialogForm *>(fApp->UI().BaseUIData().LoginExForm);
    delete fLoginForm.data();
    // Closed sub-windows go before the application they use.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fApp.reset();
  }

  TJuiDialogForm *SubWindow() const {
    return dynamic_cast<TJuiDialogForm *>(fApp->UI().BaseUIData().LoginExForm);
  }
  // Null both when no sub-window is open and when its controller is of another type, so one
  // ASSERT_NE covers both.
  template <typename T> T *SubCtrl() const {
    return SubWindow() ? dynamic_cast<T *>(SubWindow()->FormCtrl()) : nullptr;
  }
  QString Site() const { return QStringLiteral("https://") + sService->Host(); }
  // The box is looked up by its object name, which the theme must supply.
  void SetKeepLogin(bool AValue) {
    fLoginForm->findChild<QCheckBox *>(QStringLiteral("chkKeepLogin"))->setChecked(AValue);
  }

  static inline LocalNoteService *sService = nullptr;
  // Windows get handles, so posted window messages reach them.
  qvplatform::UiDispatcher fUi;
  // Built from fUi, so it must stay declared after it; members are destroyed in reverse order, and
  // the registry goes first.
  qvplatform::WindowRegistry fWindows{fUi};
  std::unique_ptr<SignInTestApp> fApp;
  QPointer<TJuiDialogForm> fLoginForm;
  TUserLoginJuiCtrl *fLoginCtrl = nullptr;
};

// Clicks three buttons in a row without closing anything between them, so from the second case on
// a window is already open when the next one is asked for.
TEST_F(LoginPagesTest, EachOtherServiceOpensItsPageOverTheSignInWindow) {
  struct Case {
    const char *button;
    TLoginType type;
    const char *query;
  } cases[] = {{"btnLoginQQ", loginQQ, "qq"},
               {"btnLoginSina", loginSina, "sina"},
               {"btnLoginZarl", loginZarlV4, "krtv4"}};
  QPointer<TJuiDialogForm> before;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    // Ticked for Sina only, so the recorded value has to follow the box through off, on and off
    // again.
    SetKeepLogin(c.type == loginSina);
    EXPECT_TRUE(fLoginCtrl->DoButtonClickEvent(QLatin1String(c.button)));
    auto *ctrl = SubCtrl<TUserLogin3rdJuiCtrl>();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->LoginType(), c.type);
    EXPECT_EQ(ctrl->Url(), Site() + "/service/login?type=" + c.query);
    EXPECT_NE(ctrl->Browser(), nullptr) << "the page's place in \"rtWebpage\"";
    EXPECT_TRUE(SubWindow()->isVisible());
    EXPECT_EQ(SubWindow()->pos(), fLoginForm->pos());
    // Two types are in play: for btnLoginQQ the page's controller says loginQQ, while the login
    // object already says loginZarlV4.
    EXPECT_EQ(fApp->Login()->LoginType(), loginZarlV4) << "recorded as the version-4 passport";
    EXPECT_EQ(fApp->Login()->IsKeepLogin(), c.type == loginSina);
    // A QPointer, so the check is skipped in the first round and also when the earlier window has
    // been freed.
    if (before) {
      EXPECT_FALSE(before->isVisible()) << "one sub-window at a time";
    }
    before = SubWindow();
  }
  EXPECT_EQ(TUserLogin3rdJuiCtrl::LoginPath(loginQuivet), QString()) << "no page for that type";
}

// Each refusal differs from the accepted call in one point: the text, the scheme, the frame or the
// host.
TEST_F(LoginPagesTest, OnlyThePassportsAnswerFromAnotherServiceSignsIn) {
  fLoginCtrl->DoButtonClickEvent(QStringLiteral("btnLoginQQ"));
  auto *ctrl = SubCtrl<TUserLogin3rdJuiCtrl>();
  ASSERT_NE(ctrl, nullptr);
  const QString answerUrl = Site() + "/service/authenticate?type=qq";
  // DoLoadEnd takes the page's text as a function it can call when needed. The inner lambda keeps
  // its own copy, so the string outlives the call that made it.
  const auto text = [](const QString &AText) { return [AText] { return AText; }; };

  EXPECT_FALSE(ctrl->DoLoadEnd(200, answerUrl, true, text(R"({"errorCode":3,"userId":"77"})")));
  EXPECT_FALSE(ctrl->DoLoadEnd(200, "http://" + sService->Host() + "/service/authenticate?type=qq",
                               true, text(kAnswer)));
  EXPECT_FALSE(ctrl->DoLoadEnd(200, answerUrl, false, text(kAnswer))) << "a frame of the page";
  EXPECT_FALSE(
      ctrl->DoLoadEnd(200, "https://qq.example/service/authenticate?type=qq", true, text(kAnswer)));
  EXPECT_FALSE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));
  EXPECT_TRUE(SubWindow()->isVisible()) << "a refused answer leaves the page as it is";

  // The response comes before the end of the load, so the window is hidden first and the sign-in
  // follows from the text.
  ctrl->DoResourceResponse(200, answerUrl);
  EXPECT_FALSE(SubWindow()->isVisible()) << "the window steps aside for the answer";
  EXPECT_TRUE(ctrl->DoLoadEnd(200, answerUrl, true, text(kAnswer)));
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));
  EXPECT_EQ(fApp->Login()->GetLoginUserInfo()->UserID, 77);
  EXPECT_EQ(fApp->Login()->LoginType(), loginZarlV4);
  EXPECT_EQ(SubWindow()->ModalResult(), mrOk);
}

TEST_F(LoginPagesTest, AFailedPageClosesTheWindowCancelled) {
  fLoginCtrl->DoButtonClickEvent(QStringLiteral("btnLoginSina"));
  QPointer<TJuiDialogForm> window = SubWindow();
  ASSERT_TRUE(window);
  SubCtrl<TUserLogin3rdJuiCtrl>()->DoLoadEnd(404, Site() + "/service/login?type=sina", true,
                                             [] { return QString(); });
  // Read before the wait below, which ends with the window deleted.
  EXPECT_EQ(window->ModalResult(), mrCancel);
  ASSERT_TRUE(qvtest::waitUntil([&window] {
    // Deferred deletes are sent by hand, because no event loop is running here that would reliably
    // carry them out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }));
  EXPECT_EQ(fApp->UI().BaseUIData().LoginExForm, nullptr) << "the slot forgets a freed window";
}

TEST_F(LoginPagesTest, ARegistrationSignsTheNewAccountInKept) {
  // The box is cleared so that the kept login checked at the end can only come from the
  // registration.
  SetKeepLogin(false);
  EXPECT_TRUE(fLoginCtrl->DoButtonClickEvent(QStringLiteral("btnRegister")));
  auto *ctrl = SubCtrl<TUserRegisterJuiCtrl>();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->Url(), Site() + "/service/reg");
  const auto text = [](const QString &AText) { return [AText] { return AText; }; };

  EXPECT_FALSE(ctrl->DoLoadEnd(200, Site() + "/service/reg", true, text("<form>注册</form>")))
      << "the form itself";
  // The right address with an errorCode in the text: the path alone is not enough.
  EXPECT_FALSE(ctrl->DoLoadEnd(200, Site() + "/service/register", true,
                               text(R"({"errorCode":2,"message":"该帐号已被注册"})")));
  EXPECT_FALSE(ctrl->DoLoadEnd(200, "https://reg.example/service/register", true, text(kAnswer)));
  EXPECT_FALSE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));

  EXPECT_TRUE(ctrl->DoLoadEnd(200, Site() + "/service/register", true, text(kAnswer)));
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));
  const PRT_LoginUserInfo info = fApp->Login()->GetLoginUserInfo();
  EXPECT_TRUE(fApp->Login()->IsKeepLogin()) << "kept whatever the sign-in window's box says";
  EXPECT_TRUE(info->IsKeepLogin);
  // Unlike the other services' pages, a registration ends as an ordinary account login, not as
  // loginZarlV4.
  EXPECT_EQ(fApp->Login()->LoginType(), loginQuivet);
  EXPECT_EQ(info->LoginAccount, QStringLiteral("new@example.org")) << "offered next time";
}

TEST_F(LoginPagesTest, ClosingASubWindowGivesTheFocusBackToTheSignInWindow) {
  fLoginCtrl->DoButtonClickEvent(QStringLiteral("btnRegister"));
  QPointer<TJuiDialogForm> window = SubWindow();
  ASSERT_TRUE(window);
  // The sub-window must really be active first; otherwise the sign-in window could have had the
  // focus all along and the last check would prove nothing.
  window->activateWindow();
  ASSERT_TRUE(qvtest::waitUntil([&] { return QApplication::activeWindow() == window; }));
  SubCtrl<TUserRegisterJuiCtrl>()->DoButtonClickEvent(QStringLiteral("btnClose"));
  EXPECT_TRUE(qvtest::waitUntil([&] {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull() && QApplication::activeWindow() == fLoginForm;
  }));
}

} // namespace
