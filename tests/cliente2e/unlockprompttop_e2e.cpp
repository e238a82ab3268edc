// The unlock prompt over the start window under a real window manager
// (openbox, started by the test on its own virtual X server,
// tests/common/xvfbtest.sh): an account with a lock password, signed out
// from the tray and signed in again, comes up locked with the start window
// beneath the prompt as the way out of the program.  A window manager
// stacks a newly shown window where it likes; the prompt must stay on top
// all the same.  Read where a person meets it: the screen (the server's
// framebuffer) where the prompt stands shows the prompt.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "app/tfrmstart.h"
#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"

#include <QProcess>

namespace {

const QString kOnTopLockPassword = QStringLiteral("lock-pw-4");

class UnlockPromptOnTopEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDesktop.Connect());
    fWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(fWindowManager.waitForStarted()) << "openbox runs";
    ASSERT_TRUE(qvtest::waitUntil([this] { return fDesktop.RunsWindowManager(); }, kWait))
        << "openbox has taken the screen";
    MainWindowEndToEnd::SetUp();
  }
  void TearDown() override {
    MainWindowEndToEnd::TearDown();
    fWindowManager.terminate();
    fWindowManager.waitForFinished();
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

  XDesktop fDesktop;
  QProcess fWindowManager;
};

TEST_F(UnlockPromptOnTopEndToEnd, AfterASignOutAndASignInThePromptStaysAboveTheStartWindow) {
  // The person works in the main window (which closes the start window),
  // sets the lock and signs out.
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_EQ(Shown<TfrmStart>(), nullptr);
  SetLockPassword();
  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));

  // The account signs in locked, and the program is asked for its main
  // window, as at a start with a kept sign-in.
  SignInAsTheNotepadDoes();
  ASSERT_EQ(FromAnotherProgram(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowMainForm, 0),
            0);
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return UnlockPrompt() != nullptr && IsExposed(Shown<TfrmStart>()); }, kWait))
      << "the prompt and the start window show";
  RunPostedCommands();
  QWidget *prompt = UnlockPrompt();
  ASSERT_NE(prompt, nullptr);
  const QRect area = prompt->geometry();
  EXPECT_TRUE(HoldsFor(
      [&] {
        return UnlockPrompt() == prompt && ScreenShareLike(prompt->grab().toImage(), area) > 0.8;
      },
      std::chrono::seconds(1), kWait))
      << "the screen shows the whole prompt";
  KeepScreen(QStringLiteral("unlock-prompt-on-top"));
}

} // namespace
