// The sign-in dialog of the default theme on the offscreen platform, against
// the local note service: a real sign-in and a refused one, the checks before
// an attempt, the account list and its removals, the first tab, and the
// pages whose text may sign in.
#include "signintestapp.h"

#include "base/account/tquivetuser.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tsystemsettings.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// An upper bound for waits on work done by the attempt's thread and the service; a wait ends as
// soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(20);
// Blanks at both ends and inside. The trimmed form, "Pass word 7", is a different password, and
// the refusal test uses it as the wrong one.
const QString kPassword = QStringLiteral(" Pass word 7 ");

// The account store with a login history the test writes.
class HistoryStore : public TQVUserStore {
public:
  HistoryStore(TQVBaseApp *App, const QString &ADBFile) : TQVUserStore(App, nullptr, nullptr) {
    OpenUserDB(ADBFile);
  }
  // Hands out a pointer into History, so it holds only until the list is assigned again or grows.
  // An index outside the list gives null.
  PRT_LoginUserInfo GetLoginHistoryUserInfo(int32_t Index) override {
    return Index >= 0 && Index < int32_t(History.size()) ? &History[size_t(Index)] : nullptr;
  }
  // The database argument is ignored; the count must agree with the list the getter above reads.
  int32_t GetLoginHistoryUserCount(TSQLite3Database *) override { return int32_t(History.size()); }

  std::vector<TRT_LoginUserInfo> History;
};

// AUnique is the name shown and AAccount the one signed in with. Without an account the name
// serves as both: the entry for id 13 gets "Ben" twice, and the one for id 14 has neither.
TRT_LoginUserInfo Entry(TLoginType AType, int64_t AUserID, const QString &AUnique,
                        const QString &AAccount = {}) {
  TRT_LoginUserInfo info;
  info.LoginType = AType;
  info.UserID = AUserID;
  info.UniqueName = AUnique;
  info.LoginAccount = AAccount.isEmpty() ? AUnique : AAccount;
  return info;
}

class UserLoginTest : public ::testing::Test {
protected:
  // The account is registered once for the suite, with the blanks in its password kept; the tests
  // sign in against it.
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
    sService->Control("POST", QStringLiteral("/control/accounts"),
                      {{"login", "anna@example.org"}, {"password", kPassword}});
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  // Making and freeing the application are separate functions, so that a test can also call them
  // midway to play a restart.
  void SetUp() override { MakeApp(); }
  void TearDown() override { FreeApp(); }

  void MakeApp(const QString &AChannel = {}) {
    fApp = std::make_unique<SignInTestApp>(*sService, AChannel);
    // Only the first call makes the database file. FreeApp leaves the path alone, so a second
    // MakeApp opens the same file and finds what the earlier application stored.
    if (fDBFile.isEmpty())
      fDBFile = qvtest::makeTempDir(QStringLiteral("sdb")) + QStringLiteral("/Quivet.sdb");
    fStore = std::make_unique<HistoryStore>(fApp.get(), fDBFile);
    // The application holds a plain pointer to the store, which the fixture owns; FreeApp clears
    // it before the store goes.
    fApp->BaseAppData().UserStore = fStore.get();
  }
  // Takes things down from user to used: the window, the login object, the link to the store, the
  // store, and last the application that the others were built with. The window may be gone
  // already; the QPointer is then null and the delete does nothing.
  void FreeApp() {
    delete fForm.data();
    fApp->FreeUserLogin();
    fApp->BaseAppData().UserStore = nullptr;
    fStore.reset();
    fApp.reset();
  }

  // The dialog as the UI manager opens it: the theme's file in a window.
  TUserLoginJuiCtrl *Open() {
    auto *form = new TJuiDialogForm(fApp.get(), nullptr);
    fForm = form;
    auto *ctrl = new TUserLoginJuiCtrl(form, fApp.get(), true);
    // Addresses meant for the system browser are collected in fOpened, so a test can read them and
    // nothing is opened.
    ctrl->OpenUrl = [this](const QString &AUrl) { fOpened << AUrl; };
    form->SetFormCtrl(ctrl);
    EXPECT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), fApp->Themes(),
                                  fApp->Themes() + QStringLiteral("default/zh_cn/UserLogin.jui")))
        << ctrl->LoadError().toStdString();
    form->show();
    return ctrl;
  }

  // The window's focus (an offscreen window is never the active one); a
  // combo box takes the focus for its text field.
  static bool HasFocus(const QWidget *AWidget) {
    const QWidget *focus = AWidget->window()->focusWidget();
    const auto *combo = qobject_cast<const QComboBox *>(focus);
    return focus && (focus == AWidget || (combo && combo->lineEdit() == AWidget));
  }
  // The focus is set along with the text, so that later focus checks start from a known box.
  // setText does not emit textEdited, unlike real typing.
  static void Type(QLineEdit *ABox, const QString &AText) {
    ABox->setFocus();
    ABox->setText(AText);
  }
  // sendEvent runs the handlers before it returns, so a caller can look at the outcome, such as
  // IsBusy, on the next line.
  static void PressEnter(QWidget *AWidget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &press);
  }
  // Waits for the attempt's end: LoginDone posted, or the hand-back.
  bool WaitAttempt(TUserLoginJuiCtrl *ACtrl) {
    // True for a refused attempt as well as for a successful one, so callers still have to check
    // which it was. Call it only after an attempt has started: with an idle dialog the second
    // condition holds at once.
    return qvtest::waitUntil(
        [&] { return fApp->Posted(qvplatform::QuivetAppCmd_LoginDone) || !ACtrl->IsBusy(); },
        kWait);
  }

  // Shared by the whole suite, so faults that a test adds to it must be cleared again by that
  // test.
  static inline LocalNoteService *sService = nullptr;
  std::unique_ptr<SignInTestApp> fApp;
  std::unique_ptr<HistoryStore> fStore;
  QString fDBFile;
  // Tests delete the window themselves in places; the pointer then turns null, and FreeApp does
  // not delete it twice.
  QPointer<TJuiDialogForm> fForm;
  QStringList fOpened;
};

TEST_F(UserLoginTest, TheRightPasswordSignsInAndNothingLogsIt) {
  TUserLoginJuiCtrl *ctrl = Open();
  ASSERT_TRUE(ctrl->Data().Edit_User && ctrl->Data().Edit_Password);
  EXPECT_EQ(ctrl->Data().Edit_Password->echoMode(), QLineEdit::Password);
  Type(ctrl->Data().Edit_User, QStringLiteral("  anna@example.org "));
  Type(ctrl->Data().Edit_Password, kPassword);
  PressEnter(ctrl->Data().Edit_Password);
  // Checked right after the key press: the attempt has started but runs elsewhere, so the dialog
  // is busy before any answer.
  EXPECT_TRUE(ctrl->IsBusy());
  EXPECT_FALSE(ctrl->Data().Layout_LoginQuivet->isEnabled() && fForm->ClientLayout()->isEnabled())
      << "the window takes no input while the attempt runs";
  ASSERT_TRUE(WaitAttempt(ctrl));

  ASSERT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));
  TQVUserLogin *login = fApp->Login();
  EXPECT_EQ(login->LoginStatus(), loginSuccess);
  EXPECT_EQ(login->LoginType(), loginQuivet);
  EXPECT_EQ(login->GetLoginUserInfo()->LoginAccount, QStringLiteral("anna@example.org"));
  EXPECT_FALSE(login->GetLoginUserInfo()->AuthToken.isEmpty());
  EXPECT_TRUE(fApp->UI().Hints.empty());
  // Blanks at the ends belong to the password, and it is in no log line.
  for (const QString &line : fApp->Logged)
    EXPECT_FALSE(line.contains(kPassword.trimmed())) << line.toStdString();
  // The service's own log is searched too. Looking for the trimmed text finds the password with or
  // without its outer blanks.
  for (const QJsonValue &entry : sService->Log())
    EXPECT_FALSE(QJsonDocument(entry.toObject()).toJson().contains(kPassword.trimmed().toUtf8()));
}

TEST_F(UserLoginTest, AWrongPasswordGivesTheWindowBackWithTheServicesMessage) {
  TUserLoginJuiCtrl *ctrl = Open();
  Type(ctrl->Data().Edit_User, QStringLiteral("anna@example.org"));
  // Differs from the right password only in the missing outer blanks, so the refusal also shows
  // that these blanks count.
  Type(ctrl->Data().Edit_Password, kPassword.trimmed());
  ctrl->DoButtonClickEvent(QStringLiteral("btnLoginQuivet"));
  ASSERT_TRUE(WaitAttempt(ctrl));

  EXPECT_FALSE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone));
  EXPECT_FALSE(ctrl->IsBusy());
  EXPECT_TRUE(fForm->ClientLayout()->isEnabled());
  // Exactly one hint, so a failure is not told twice. Its wording is not fixed here, only that
  // there is some.
  ASSERT_EQ(fApp->UI().Hints.size(), 1u);
  EXPECT_FALSE(fApp->UI().Hints[0].first.isEmpty());
  EXPECT_EQ(fApp->UI().Hints[0].second, 2000);
}

// Walks one dialog through the incomplete states in turn; the hint count runs from 0 to 1 to 2,
// and the focus lands in the box that is missing something.
TEST_F(UserLoginTest, NoAttemptWithoutNameAndPassword) {
  TUserLoginJuiCtrl *ctrl = Open();
  const QLineEdit *user = ctrl->Data().Edit_User;
  QLineEdit *password = ctrl->Data().Edit_Password;
  Type(ctrl->Data().Edit_User, QString());
  PressEnter(ctrl->Data().Edit_User);
  EXPECT_TRUE(fApp->UI().Hints.empty()) << "Enter in an empty name box does nothing";
  EXPECT_TRUE(HasFocus(user));

  // Password without name: the hint asks for both, and the focus goes back to the name box.
  Type(password, QStringLiteral("pw"));
  PressEnter(password);
  ASSERT_EQ(fApp->UI().Hints.size(), 1u);
  EXPECT_EQ(fApp->UI().Hints[0].first, QStringLiteral("请输入用户名和密码。"));
  EXPECT_TRUE(HasFocus(user));

  Type(ctrl->Data().Edit_User, QStringLiteral("anna@example.org"));
  // The password box still holds "pw", so both boxes are filled, and yet Enter here only moves the
  // focus.
  PressEnter(ctrl->Data().Edit_User);
  EXPECT_TRUE(HasFocus(password)) << "Enter after a name goes on to the password";
  password->clear();
  PressEnter(password);
  EXPECT_EQ(fApp->UI().Hints.size(), 2u);
  EXPECT_TRUE(HasFocus(password));
  EXPECT_FALSE(ctrl->IsBusy());
  // The login object is made on first use, so a null here means that not even the start of an
  // attempt asked for it.
  EXPECT_EQ(fApp->Login(), nullptr) << "no attempt was started";
}

TEST_F(UserLoginTest, AFailureAfterTheWindowIsGoneReachesNothing) {
  TUserLoginJuiCtrl *ctrl = Open();
  // The service holds back its answer to the passport request until the rule is released, which
  // keeps the attempt open for as long as the test needs.
  const int rule = sService->AddFault({{"path", "^/service/authenticate"}, {"hang", true}});
  Type(ctrl->Data().Edit_User, QStringLiteral("anna@example.org"));
  Type(ctrl->Data().Edit_Password, QStringLiteral("wrong"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnLoginQuivet"));
  // The request must have arrived before the window is deleted; otherwise the window could go
  // before the attempt is under way, which is another case.
  ASSERT_TRUE(qvtest::waitUntil([] { return sService->HungCount() == 1; }, kWait));
  delete fForm.data();
  sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
  // The login object is asked, not the dialog's controller, because the window is already deleted.
  // It belongs to the application and lives on.
  ASSERT_TRUE(qvtest::waitUntil([this] { return !fApp->Login()->IsBusy(); }, kWait));
  // Gives anything the attempt still posted to this thread the chance to run before the hints are
  // checked.
  QApplication::processEvents();
  sService->ClearFaults();
  EXPECT_TRUE(fApp->UI().Hints.empty()) << "the gone window shows nothing";
}

// Six history entries leave two in the list: the second repeats id 11, the third belongs to
// another service, the fifth has no name, and the last repeats the name "Ben" under a new id.
TEST_F(UserLoginTest, TheListOffersEachServiceAccountOnceAndForgetsRemovedOnes) {
  fStore->History = {Entry(loginQuivet, 11, QStringLiteral("Anna"), QStringLiteral("anna@x.org")),
                     Entry(loginQuivet, 11, QStringLiteral("Anna again")),
                     Entry(loginQQ, 12, QStringLiteral("QQ friend")),
                     Entry(loginQuivet, 13, QStringLiteral("Ben")),
                     Entry(loginQuivet, 14, QString()),
                     Entry(loginQuivet, 15, QStringLiteral("Ben"))};
  TUserLoginJuiCtrl *ctrl = Open();
  QComboBox *combo = ctrl->Data().Edit_UserCombo;
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Anna"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Ben"));

  combo->setCurrentIndex(0);
  EXPECT_EQ(ctrl->UserName(), QStringLiteral("anna@x.org")) << "the list shows names, signs in "
                                                               "with accounts";
  // A text that matches no entry is taken as the account itself, even though an entry was chosen
  // just before.
  ctrl->Data().Edit_User->setText(QStringLiteral("Annabel"));
  EXPECT_EQ(ctrl->UserName(), QStringLiteral("Annabel"));

  // Removes "Anna" while another name stands in the box, to show that the removal touches the list
  // and not the typing.
  ctrl->RemoveUserNameEntry(0);
  EXPECT_EQ(combo->count(), 1);
  EXPECT_EQ(ctrl->Data().Edit_User->text(), QStringLiteral("Annabel")) << "the typed name stays";
  // The id is stored with a comma on each side, so 11 can be told apart from a longer id such as
  // 111.
  EXPECT_EQ(fApp->SystemSettings().TempDeletedUserSID, QStringLiteral(",11,"));

  // The next start reads the removal from the system database.
  const std::vector<TRT_LoginUserInfo> history = fStore->History;
  // The history was copied out above because FreeApp destroys the store together with its list.
  FreeApp();
  MakeApp();
  {
    // The inner block closes this connection before the dialog is opened.
    std::unique_ptr<TSQLite3Database> db = fStore->OpenUserDB(fDBFile);
    ASSERT_TRUE(db);
    TDBIni ini(db.get());
    // Loads the stored settings into the new application, the removal of id 11 among them.
    LoadSystemSettings(fApp->SystemSettings(), ini);
  }
  // The full list goes back in, "Anna" included, so her absence below can only come from the
  // stored removal.
  fStore->History = history;
  ctrl = Open();
  ASSERT_EQ(ctrl->Data().Edit_UserCombo->count(), 1);
  EXPECT_EQ(ctrl->Data().Edit_UserCombo->itemText(0), QStringLiteral("Ben"));
}

// Runs two starts: one with a remembered name, and one with an installation channel that picks the
// other tab.
TEST_F(UserLoginTest, TheFirstTabAndTheOfferedName) {
  fApp->SystemSettings().LastTovikUserName = QStringLiteral("ben@example.org");
  fApp->SystemSettings().IsLastUserCheckAutoLogin = true;
  TUserLoginJuiCtrl *ctrl = Open();
  EXPECT_FALSE(ctrl->IsWeixinTab());
  EXPECT_EQ(ctrl->Data().Edit_User->text(), QStringLiteral("ben@example.org"));
  // With the name already filled in, the password is the only thing left to type, so the focus
  // starts there.
  EXPECT_TRUE(HasFocus(ctrl->Data().Edit_Password));
  EXPECT_TRUE(ctrl->Data().Layout_LoginQuivet->isVisible());
  EXPECT_TRUE(fForm->findChild<QCheckBox *>(QStringLiteral("chkKeepLogin"))->isChecked());

  FreeApp();
  // The channel is passed when the application is made, hence the restart; the dialog picks its
  // first tab when it opens.
  MakeApp(QStringLiteral("WeiXin_A"));
  ctrl = Open();
  EXPECT_TRUE(ctrl->IsWeixinTab()) << "a WeChat channel in any letter case";
  EXPECT_FALSE(ctrl->Data().Layout_LoginQuivet->isVisible());
  // The channel decides only the first tab; the person can still switch to the account form.
  ctrl->DoButtonClickEvent(QStringLiteral("btnLoginTab_Quivet"));
  EXPECT_FALSE(ctrl->IsWeixinTab());
  EXPECT_TRUE(ctrl->Data().Layout_LoginQuivet->isVisible());
}

// Starts from one accepted answer and spoils it in one way per case: first the address, frame or
// status, then the text.
TEST_F(UserLoginTest, OnlyTheMainFrameOfTheHttpsPassportAnswerSignsIn) {
  const QString site = sService->Host();
  const QString answer =
      QStringLiteral(R"({"userId":"42","displayAccount":"wx","nickname":"W","token":"t0k"})");
  struct Case {
    const char *why;
    int status;
    QString url;
    bool mainFrame;
    QString text;
    bool signsIn;
  } cases[] = {
      {"the answer", 200, "https://" + site + "/service/authenticate?type=weixin", true, answer,
       true},
      {"plain http", 200, "http://" + site + "/service/authenticate?type=weixin", true, answer,
       false},
      {"another host", 200, "https://evil.example/service/authenticate?type=weixin", true, answer,
       false},
      {"the site inside another address", 200,
       "https://evil.example/?r=" + site + "/service/authenticate?type=weixin", true, answer,
       false},
      {"a user part before the host", 200,
       "https://" + site + "@evil.example/service/authenticate?type=weixin", true, answer, false},
      {"a frame of the page", 200, "https://" + site + "/service/authenticate?type=weixin", false,
       answer, false},
      {"another path", 200, "https://" + site + "/x/service/authenticate?type=weixin", true, answer,
       false},
      {"an error page", 404, "https://" + site + "/service/authenticate?type=weixin", true, answer,
       false},
      {"errorCode", 200, "https://" + site + "/service/authenticate?type=weixin", true,
       R"({"errorCode":1,"userId":"42","token":"t"})", false},
      {"no token", 200, "https://" + site + "/service/authenticate?type=weixin", true,
       R"({"userId":"42","displayAccount":"wx"})", false},
      {"a user id that is no number", 200, "https://" + site + "/service/authenticate?type=weixin",
       true, R"({"userId":"abc","token":"t"})", false},
      {"not JSON", 200, "https://" + site + "/service/authenticate?type=weixin", true,
       "<html>扫码登录</html>", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // Posted commands would otherwise carry over, and the LoginDone of the first case would count
    // for the later ones.
    fApp->Posts.clear();
    // A fresh login object for each case, so no type or user information is left from an earlier
    // sign-in.
    fApp->FreeUserLogin();
    TUserLoginJuiCtrl *ctrl = Open();
    ctrl->DoButtonClickEvent(QStringLiteral("btnLoginTab_Weixin"));
    // Records whether the controller called the text function at all, which the return value
    // cannot show.
    bool asked = false;
    const bool signedIn = ctrl->DoWeixinLoadEnd(c.status, c.url, c.mainFrame, [&] {
      asked = true;
      return c.text;
    });
    EXPECT_EQ(signedIn, c.signsIn);
    EXPECT_EQ(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone), c.signsIn);
    if (c.signsIn) {
      EXPECT_EQ(fApp->Login()->LoginType(), loginWeixin);
      EXPECT_EQ(fApp->Login()->GetLoginUserInfo()->UserID, 42);
    }
    // The text may be read only for a main frame, status 200 and the site's own address. The
    // address with a user part fails this test, because "@" and not "/service" follows the site's
    // name. The cases with a bad text pass it: there the text has to be read before it can be
    // refused.
    if (!c.mainFrame || c.status != 200 || !c.url.startsWith("https://" + site + "/service")) {
      EXPECT_FALSE(asked) << "the page's text is not even read";
    }
    // Cleared before the window is deleted, so the slot does not keep a deleted window when the
    // next case opens its own.
    fApp->UI().BaseUIData().LoginForm = nullptr;
    delete fForm.data();
  }
}

// The four page buttons go through OpenUrl in click order, so fOpened[0] belongs to btnForgetPwd.
// The settings button opens no page and goes to the UI manager instead.
TEST_F(UserLoginTest, PagesOpenOnTheConfiguredSites) {
  TUserLoginJuiCtrl *ctrl = Open();
  for (const char *button : {"btnForgetPwd", "btnPrivacy", "btnOpenRegLink", "imgIntroWeixin"})
    EXPECT_TRUE(ctrl->DoButtonClickEvent(QLatin1String(button))) << button;
  ASSERT_EQ(fOpened.size(), 4);
  EXPECT_EQ(fOpened[0], "https://" + sService->Host() + "/account/forgetpassword");
  for (const QString &url : fOpened)
    EXPECT_TRUE(url.startsWith(QLatin1String("https://"))) << url.toStdString();
  EXPECT_TRUE(ctrl->DoButtonClickEvent(QStringLiteral("btnSetting")));
  EXPECT_EQ(fApp->UI().NetSettings, 1);
}

// The sign-in dialog with an engine behind its pages; the window and its
// views go before the engine.
class UserLoginPagesTest : public UserLoginTest {
protected:
  void SetUp() override {
    UserLoginTest::SetUp();
    // From here on the in-process fake serves the page views. It is a member of the fixture, so it
    // outlives the windows and the host that use it.
    CefUseInProcessBackend(&fEngine);
    fHost = std::make_unique<TChromeApp>(fApp.get(), QString());
  }
  // The base class goes first because it deletes the window with its page views. Then the host
  // goes, and only then is the backend taken away.
  void TearDown() override {
    UserLoginTest::TearDown();
    fHost.reset();
    CefUseInProcessBackend(nullptr);
  }

  TFakeBackend fEngine;
  std::unique_ptr<TChromeApp> fHost;
};

TEST_F(UserLoginPagesTest, WeixinPageFillsTheTabsPlace) {
  TUserLoginJuiCtrl *ctrl = Open();
  // The page's size is compared below, so the window must first be on screen with its layout done.
  ASSERT_TRUE(qvtest::waitUntil([this] { return fForm->windowHandle()->isExposed(); }));
  ctrl->DoButtonClickEvent(QStringLiteral("btnLoginTab_Weixin"));
  ASSERT_EQ(fEngine.Browsers.size(), 1);
  const TFakeBrowser &page = *fEngine.Browsers.first();
  const QWidget *panel = ctrl->Data().Chrome_Weixin->HostPanel();
  // The page takes the same room as the account form, whose place in the theme is "rtLoginQuivet".
  EXPECT_EQ(panel->size(), ctrl->FindVgObject(QStringLiteral("rtLoginQuivet"))->size());
  // The browser learns its size after the panel has it, so this is waited for and not compared at
  // once.
  EXPECT_TRUE(qvtest::waitUntil([&] { return QSize(page.Width, page.Height) == panel->size(); }))
      << page.Width << "x" << page.Height << " in " << panel->width() << "x" << panel->height();
}

// The account site's page of a way of signing in, or its registration
// page, that cannot be had (the local note service serves none): the
// engine would show its own error page in English; the sign-in window says
// in Chinese that the service does not offer it, whether the site answers
// with an error or not at all, and the person is back at the account tab.
// Only the first page counts: a page that has shown keeps its window when
// a later load fails.
TEST_F(UserLoginPagesTest, AWayOfSigningInTheSiteDoesNotGiveIsToldInChinese) {
  // One row per button and kind of failure. Button names the way, Told is the whole hint expected,
  // and Status is what the held page load is answered with.
  struct Case {
    const char *Button;
    const char *Told;
    int Status; // 0: no answer at all
  } cases[] = {{"btnLoginTab_Weixin", "此服务不提供微信登录，请用账号和密码登录。", 0},
               {"btnLoginTab_Weixin", "此服务不提供微信登录，请用账号和密码登录。", 404},
               {"btnLoginQQ", "此服务不提供QQ登录，请用账号和密码登录。", 0},
               {"btnLoginSina", "此服务不提供新浪微博登录，请用账号和密码登录。", 404},
               {"btnLoginZarl", "此服务不提供联想账号登录，请用账号和密码登录。", 502},
               {"btnRegister", "此服务不提供注册，请用已有的账号和密码登录。", 404},
               {"btnRegister", "此服务不提供注册，请用已有的账号和密码登录。", 0}};
  // A page that is asked for stays in HeldUrl and does not load, so the test decides when and with
  // what status it ends.
  fEngine.HoldPageLoads = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Button) + " " + std::to_string(c.Status));
    fApp->UI().Hints.clear();
    TUserLoginJuiCtrl *ctrl = Open();
    // Open leaves this slot empty, and the sub-windows are opened over the window it names.
    fApp->UI().BaseUIData().LoginForm = fForm;
    ASSERT_TRUE(ctrl->DoButtonClickEvent(QLatin1String(c.Button)));
    ASSERT_FALSE(fEngine.Browsers.isEmpty());
    // Browsers keeps growing over the cases; the last one belongs to the button just clicked.
    TFakeBrowser &page = *fEngine.Browsers.last();
    ASSERT_FALSE(page.HeldUrl.isEmpty()) << "the way's page is asked for";
    // The exchange empties HeldUrl as it takes the address, so the held load is answered once.
    page.Navigate(std::exchange(page.HeldUrl, QString()), NAVTYPE_OTHER, c.Status);

    ASSERT_EQ(fApp->UI().Hints.size(), 1u);
    EXPECT_EQ(fApp->UI().Hints[0].first, QString::fromUtf8(c.Told));
    EXPECT_FALSE(ctrl->IsWeixinTab());
    EXPECT_TRUE(ctrl->Data().Layout_LoginQuivet->isVisible()) << "the account tab shows";
    // The WeChat page lives inside the sign-in window and is hidden again. The other ways have a
    // window of their own, which has to close; that is the other branch.
    if (ctrl->Data().Chrome_Weixin) {
      EXPECT_FALSE(ctrl->Data().Chrome_Weixin->isVisible()) << "the engine's page is gone";
      // A second click after the failure must not bring the empty tab back; it adds one more hint,
      // which makes two.
      ctrl->DoButtonClickEvent(QLatin1String(c.Button));
      EXPECT_FALSE(ctrl->IsWeixinTab()) << "the tab again only tells";
      EXPECT_EQ(fApp->UI().Hints.size(), 2u);
    } else {
      // The window closes through a deferred delete, so the slot empties only after that event is
      // sent. Waiting here also keeps the window out of the next case.
      EXPECT_TRUE(qvtest::waitUntil([this] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return fApp->UI().BaseUIData().LoginExForm == nullptr;
      })) << "the way's window is closed";
      EXPECT_TRUE(fForm->isVisible() && fForm->isEnabled()) << "the sign-in window is usable";
    }
    fApp->UI().BaseUIData().LoginForm = nullptr;
    delete fForm.data();
  }

  // A page that has shown stays when a later load fails.
  for (const char *button : {"btnLoginQQ", "btnRegister"}) {
    SCOPED_TRACE(button);
    fApp->UI().Hints.clear();
    ASSERT_TRUE(Open()->DoButtonClickEvent(QLatin1String(button)));
    TFakeBrowser &page = *fEngine.Browsers.last();
    // The address is kept because it is used twice: for the load that succeeds and for the one
    // that then fails.
    const QString start = std::exchange(page.HeldUrl, QString());
    page.Navigate(start, NAVTYPE_OTHER, 200);
    // Status 0 closes the window in the cases above; here it follows a 200, and the window has to
    // stay without a hint.
    page.Navigate(start, NAVTYPE_OTHER, 0);
    EXPECT_NE(fApp->UI().BaseUIData().LoginExForm, nullptr);
    EXPECT_TRUE(fApp->UI().Hints.empty()) << "nothing is told";
    // The sub-window is still open by design of this check, so the test removes it itself,
    // emptying the slot before the delete.
    delete dynamic_cast<TJuiDialogForm *>(
        std::exchange(fApp->UI().BaseUIData().LoginExForm, nullptr));
    delete fForm.data();
  }
}

} // namespace
