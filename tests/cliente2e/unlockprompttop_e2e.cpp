// The unlock prompt over the start window under a real window manager
// (openbox, started by the test on its own virtual X server,
// tests/common/xvfbtest.sh): an account with a lock password, signed out
// from the tray and signed in again, comes up locked with the start window
// beneath the prompt as the way out of the program.  A window manager
// stacks a newly shown window where it likes, and a person may click the
// start window; the prompt must stay on top all the same.  Read where a
// person meets it: the screen (the server's framebuffer) where the prompt
// stands shows the prompt.
//
// The two windows come in every order a person can bring about (the prompt
// asked for from the tray before the main window, or not), with the window
// manager in step or behind the client: it is stopped while the client
// shows its windows, as a loaded machine leaves it behind, and handles all
// of the client's requests in one go when it runs again.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "app/tfrmstart.h"
#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"

#include <QLineEdit>

namespace {

const QString kOnTopLockPassword = QStringLiteral("lock-pw-4");

class UnlockPromptOnTopEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_TRUE(fDesktop.StartWindowManager()) << "openbox has taken the screen";
    MainWindowEndToEnd::SetUp();
  }
  void TearDown() override {
    fDesktop.HoldWindowManager(false);
    MainWindowEndToEnd::TearDown();
  }
  // What the lock setting stores when a person sets the password.
  void SetLockPassword() {
    PUserSettings settings = User()->UserSetting();
    ASSERT_NE(settings, nullptr);
    settings->LocalPasswordCheckSum = LocalLockPasswordChecksum(kOnTopLockPassword);
    SaveUserLockToDB(*settings, User()->LocalStore());
  }
  QWidget *UnlockPrompt() const {
    auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
    return IsExposed(form) ? form : nullptr;
  }
  static bool PromptIsWholeOnScreen(QWidget *APrompt) {
    return ScreenShareLike(APrompt->grab().toImage(), APrompt->geometry()) > 0.8;
  }
  // A click of the desktop's pointer on the start window beside the prompt,
  // as a person brings the start window to the front.
  bool ClickStartWindowBesideThePrompt(QWidget *APrompt) {
    TfrmStart *start = Shown<TfrmStart>();
    if (!start)
      return false;
    const QRect prompt = APrompt->frameGeometry();
    const QRect inside = start->geometry().adjusted(6, 6, -6, -6);
    for (const QPoint &at :
         {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight()})
      if (!prompt.contains(at))
        return fDesktop.ClickAt(at.x(), at.y());
    return false;
  }
  // The person answers the prompt, and signs out from the tray.
  void UnlockAndSignOut(QWidget *APrompt) {
    auto *box = APrompt->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
    ASSERT_NE(box, nullptr);
    box->setText(kOnTopLockPassword);
    Click(APrompt, "btnUnlock");
    ASSERT_TRUE(qvtest::waitUntil([this] { return !User()->IsLocalLocked(); }, kWait));
    Tray(QStringLiteral("注销"));
    ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));
  }

  XDesktop fDesktop;
};

TEST_F(UnlockPromptOnTopEndToEnd, AfterASignOutAndASignInThePromptStaysAboveTheStartWindow) {
  // The person works in the main window (which closes the start window),
  // sets the lock and signs out.
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_EQ(Shown<TfrmStart>(), nullptr);
  SetLockPassword();
  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));

  struct Case {
    const char *Name;
    bool PromptFromTheTray;   // 解锁沃叶 before the main window is asked for
    bool WindowManagerBehind; // it handles the client's windows only afterwards
  } cases[] = {{"unlock-prompt-on-top", false, false},
               {"unlock-prompt-manager-behind", false, true},
               {"unlock-prompt-tray-first", true, false},
               {"unlock-prompt-tray-first-manager-behind", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // The account signs in locked, and the program is asked for its main
    // window, as at a start with a kept sign-in.
    fDesktop.HoldWindowManager(c.WindowManagerBehind);
    ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
    if (c.PromptFromTheTray) {
      Tray(QStringLiteral("解锁沃叶"));
      ASSERT_TRUE(qvtest::waitUntil(
          [this, &c] {
            auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
            return form && form->isVisible() && (c.WindowManagerBehind || IsExposed(form));
          },
          kWait))
          << "the prompt shows";
    }
    ASSERT_EQ(
        FromAnotherProgram(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowMainForm, 0), 0);
    RunPostedCommands();
    fDesktop.HoldWindowManager(false);
    ASSERT_TRUE(qvtest::waitUntil(
        [this] { return UnlockPrompt() != nullptr && IsExposed(Shown<TfrmStart>()); }, kWait))
        << "the prompt and the start window show";
    QWidget *prompt = UnlockPrompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(
        HoldsFor([&] { return PromptIsWholeOnScreen(prompt); }, std::chrono::seconds(1), kWait))
        << "the screen shows the whole prompt";
    ASSERT_TRUE(ClickStartWindowBesideThePrompt(prompt)) << "the start window shows beside it";
    EXPECT_TRUE(HoldsFor([&] { return UnlockPrompt() == prompt && PromptIsWholeOnScreen(prompt); },
                         std::chrono::seconds(1), kWait))
        << "the screen still shows the whole prompt after a click on the start window";
    KeepScreen(QString::fromLatin1(c.Name));
    ASSERT_NO_FATAL_FAILURE(UnlockAndSignOut(prompt));
  }
}

} // namespace
