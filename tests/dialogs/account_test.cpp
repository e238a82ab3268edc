// The account dialogs: the facts and quota of the information dialog, the
// pages the link and payment dialogs may show, the VIP guide's buttons.
#include "dialogs_fixture.h"

#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tuserinfodialogjuictrl.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>
#include <QWindow>

namespace {

// Checks the two quota helpers without a dialog. A total of 10240 MB is written as 10GB, while
// 9999 MB and 1024 MB stay in megabytes. The bar is the used share of the full width, so 50 of 100
// on 300 pixels gives 150.
TEST(AccountQuota, TextAndBar) {
  // The account's quotas are bytes; the text counts whole megabytes.
  constexpr int64_t MB = 1024 * 1024;
  EXPECT_EQ(QuotaText(12 * MB, 9999 * MB), QStringLiteral("12MB/9999MB"));
  EXPECT_EQ(QuotaText(12 * MB, 10240 * MB), QStringLiteral("12MB/10GB"));
  EXPECT_EQ(QuotaText(19028, 1024 * MB), QStringLiteral("0MB/1024MB")) << "19 KB of 1 GiB";
  EXPECT_EQ(QuotaBarWidth(50, 100, 300), 150);
  // Use beyond the quota stops at the full width instead of reaching 450.
  EXPECT_EQ(QuotaBarWidth(150, 100, 300), 300);
  // A total of zero gives an empty bar, so it must not be divided by.
  EXPECT_EQ(QuotaBarWidth(0, 0, 300), 0);
  // Amounts far beyond 32 bits must keep their ratio: three quarters of 400 is 300.
  EXPECT_EQ(QuotaBarWidth(int64_t(3) << 40, int64_t(4) << 40, 400), 300);
}

// Opens the account dialogs for a user with known names and quotas. The fixture lends its own
// network object to the app for the length of a test, and collects the addresses a dialog wants to
// open instead of opening them.
class AccountDialogs : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    fApp.BaseAppData().Network = &fNet;
    fUser->SetQuivetNickName(QStringLiteral("小叶"));
    fUser->SetQuivetUniqueName(QStringLiteral("leaf@example.org"));
    // The account's quotas are bytes.
    fUser->SetTotalQuota(int64_t(10240) << 20);
    // Shifting by 20 turns megabytes into bytes. 20000 MB used of 10240 MB puts the account over
    // its quota, which the information dialog's test needs for its full bar.
    fUser->SetUsedQuota(int64_t(20000) << 20);
  }
  void TearDown() override {
    // The base goes first, while the network object is still set. The pointer is cleared
    // afterwards because fNet is destroyed before the app, which belongs to the base class.
    DialogsTest::TearDown();
    fApp.BaseAppData().Network = nullptr;
  }
  // The login type is set before the dialog is opened, so the dialog is built for that kind of
  // account.
  TUserInfoDialogJuiCtrl *OpenInfo(TLoginType AType) {
    fUser->SetLoginType(AType);
    auto *ctrl = Open<TUserInfoDialogJuiCtrl>(QStringLiteral("UserInfoPanel"), fUser.get());
    ctrl->OpenAddress = [this](const QString &AAddress) { fOpened << AAddress; };
    return ctrl;
  }
  QString Text(TBaseVgJuiFormCtrl *ACtrl, const char *AName) {
    return VgControlText(ACtrl->FindVgObject(QLatin1String(AName)));
  }

  TQVBaseNet fNet{&fApp};
  QStringList fOpened;
};

TEST_F(AccountDialogs, OnlyPagesOfTheServiceAreShown) {
  TQVBaseNet &net = fNet;
  const QString main = net.DefApiProto() + net.quivet_main_site();
  const QString blank = QStringLiteral("about:blank");
  EXPECT_EQ(AccountPageAddress(&net, QStringLiteral("/account/pay")),
            main + QStringLiteral("/account/pay"));
  EXPECT_EQ(AccountPageAddress(&net, main + QStringLiteral("/x")), main + QStringLiteral("/x"));
  // Each address misses the service's own site in another way: a foreign host, a foreign host
  // behind a leading "//" that looks like a path, plain http, a script, and nothing at all.
  for (const char *refused : {"https://evil.example/pay", "//evil.example/pay",
                              "http://note.quivet.example/pay", "javascript:alert(1)", ""})
    EXPECT_EQ(AccountPageAddress(&net, QLatin1String(refused)), blank) << refused;
  // Without a network object there is no site to compare with, so even a good path gives the blank
  // page.
  EXPECT_EQ(AccountPageAddress(nullptr, QStringLiteral("/account/pay")), blank);
}

TEST_F(AccountDialogs, InformationShowsTheAccountReadOnly) {
  auto *ctrl = OpenInfo(loginQuivet);
  EXPECT_EQ(Text(ctrl, "edNickName"), QStringLiteral("小叶"));
  EXPECT_EQ(Text(ctrl, "edUserNumID"), QStringLiteral("4242"));
  EXPECT_EQ(Text(ctrl, "edUserAccount"), QStringLiteral("leaf@example.org"));
  EXPECT_TRUE(
      qobject_cast<QLineEdit *>(ctrl->FindVgObject(QStringLiteral("edNickName")))->isReadOnly());
  auto *password = qobject_cast<QLineEdit *>(ctrl->FindVgObject(QStringLiteral("edpassword")));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Text(ctrl, "txtQuota"), QStringLiteral("20000MB/10GB"));
  QWidget *full = ctrl->FindVgObject(QStringLiteral("rtQuota"));
  // The account is over its quota, so the bar is as wide as its frame and no wider.
  EXPECT_EQ(ctrl->FindVgObject(QStringLiteral("rtQuotaPercent"))->width(), full->width());
  EXPECT_FALSE(ctrl->FindVgObject(QStringLiteral("btnChangePwd"))->isHidden());
  ctrl->DoButtonClickEvent(QStringLiteral("btnChangePwd"));
  ctrl->DoButtonClickEvent(QStringLiteral("imgVisit"));
  EXPECT_EQ(fOpened, (QStringList{QStringLiteral("https://passport.note.quivet.example/account/"
                                                 "forgetpassword"),
                                  QStringLiteral("https://note.quivet.example/account/invite")}));
}

TEST_F(AccountDialogs, OtherServicesAccountsHaveNoPasswordHere) {
  for (TLoginType type : {loginQQ, loginWeixin}) {
    auto *ctrl = OpenInfo(type);
    EXPECT_TRUE(ctrl->FindVgObject(QStringLiteral("btnChangePwd"))->isHidden());
    // The handler is called directly, which hiding the button does not prevent, so it must itself
    // refuse to open the page.
    ctrl->DoButtonClickEvent(QStringLiteral("btnChangePwd"));
  }
  EXPECT_TRUE(fOpened.isEmpty());
}

TEST_F(AccountDialogs, LinkAndPayPagesComeFromTheService) {
  auto *link = Open<TLinkWeixinJuiCtrl>(QStringLiteral("UserLinkWeixin"), fUser.get());
  ASSERT_NE(link->Browser(), nullptr);
  EXPECT_EQ(link->Browser()->Url(), QStringLiteral("https://note.quivet.example/account/weixin"));
  EXPECT_TRUE(link->DoHandleChromiumKeyDown(27));
  EXPECT_FALSE(link->DoHandleChromiumKeyDown('a'));
  auto *pay = Open<TUserPayJuiCtrl>(QStringLiteral("UserPay"), fUser.get());
  EXPECT_EQ(qobject_cast<TvgQVJuiBrowser *>(pay->FindVgObject(QStringLiteral("webpage")))->Url(),
            QStringLiteral("https://note.quivet.example/account/pay"));
  auto *guide = Open<TUserPayVipGuideJuiCtrl>(QStringLiteral("DlgVIPGuide"), fUser.get());
  for (const char *button : {"btnUserCenter", "btnSpaceClear", "btnSpaceAward"})
    EXPECT_TRUE(guide->DoButtonClickEvent(QLatin1String(button))) << button;
}

// The account pages with an engine behind them; the dialogs' views go
// before the engine.
class AccountPages : public AccountDialogs {
protected:
  // The backend is put in place before the TChromeApp is made, and the dialogs are opened only
  // after both.
  void SetUp() override {
    AccountDialogs::SetUp();
    CefUseInProcessBackend(&fEngine);
    fHost = std::make_unique<TChromeApp>(&fApp, QString());
  }
  // Undoes the set-up in reverse: dialogs, then the TChromeApp, then the backend, so nothing
  // outlives what it was built on.
  void TearDown() override {
    AccountDialogs::TearDown();
    fHost.reset();
    CefUseInProcessBackend(nullptr);
  }

  TFakeBackend fEngine;
  std::unique_ptr<TChromeApp> fHost;
};

TEST_F(AccountPages, LinkPageFillsItsWindowOnceShown) {
  // The dialog is loaded hidden, before any layout: its page must follow
  // the browser control when the window is shown, and when it is resized.
  auto *link = Open<TLinkWeixinJuiCtrl>(QStringLiteral("UserLinkWeixin"), fUser.get());
  // The dialog must have made exactly one browser, which makes the first one the link page. The
  // reference below stays on that live object, so later reads see its new size.
  ASSERT_EQ(fEngine.Browsers.size(), 1);
  const TFakeBrowser &page = *fEngine.Browsers.first();
  TJuiDialogForm *form = FormOf(link);
  form->show();
  // Showing a window takes effect only once events are handled, so the sizes are compared after it
  // is exposed.
  ASSERT_TRUE(qvtest::waitUntil([form] { return form->windowHandle()->isExposed(); }));
  const QWidget *panel = link->Browser()->HostPanel();
  EXPECT_EQ(panel->size(), form->size());
  EXPECT_EQ(QSize(page.Width, page.Height), panel->size());
  // Both sides grow, by different amounts, so a page that follows only one of them is noticed. The
  // page may follow later than the form, hence the wait.
  form->resize(form->width() + 40, form->height() + 30);
  EXPECT_TRUE(qvtest::waitUntil([&] { return QSize(page.Width, page.Height) == panel->size(); }))
      << page.Width << "x" << page.Height << " in " << panel->width() << "x" << panel->height();
}

} // namespace
