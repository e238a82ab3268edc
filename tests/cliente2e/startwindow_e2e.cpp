// The start window and a locked account, through the assembled client: an
// account with a lock password signs in to the unlock prompt (the start
// window beneath it as the way out of the program), and once unlocked the
// main window replaces the start window.
#include "clientfixture.h"

#include "app/tfrmstart.h"
#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"

using namespace qvplatform;

namespace {

const QString kLockPassword = QStringLiteral("lock-pw-1");

class StartWindowEndToEnd : public ClientEndToEnd {
protected:
  // What the lock setting stores when a person sets the password.
  void SetLockPassword() {
    PUserSettings settings = User()->UserSetting();
    ASSERT_NE(settings, nullptr);
    settings->LocalPasswordCheckSum = LocalLockPasswordChecksum(kLockPassword);
    SaveUserLockToDB(*settings, User()->LocalStore());
  }
  // What a second start of the program sends to the running copy.
  static void StartAgain() {
    ASSERT_EQ(FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0), 0);
  }
  QWidget *UnlockPrompt() const {
    auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
    return form && form->isVisible() ? form : nullptr;
  }
};

TEST_F(StartWindowEndToEnd, UnlockingAtSignInShowsTheMainWindowAndClosesTheStartWindow) {
  // Signed in from the notepad (no main window made yet), the lock set.
  SignInAsTheNotepadDoes();
  SetLockPassword();
  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));

  // The account signs in locked, and the program is asked for its main
  // window, as at a start with a kept sign-in.
  SignInAsTheNotepadDoes();
  StartAgain();
  ASSERT_TRUE(qvtest::waitUntil([this] { return UnlockPrompt() != nullptr; }, kWait));
  RunPostedCommands();
  QWidget *prompt = UnlockPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_NE(Shown<TfrmStart>(), nullptr) << "the way out while locked";
  EXPECT_FALSE(IsShown(UI()->MainForm()));
  EXPECT_EQ(QApplication::activeWindow(), prompt) << "the prompt stays above the start window";
  KeepPicture(prompt, QStringLiteral("unlock-at-sign-in"));

  Type(prompt, "edtPassword", kLockPassword);
  Click(prompt, "btnUnlock");
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  RunPostedCommands();
  EXPECT_EQ(Shown<TfrmStart>(), nullptr);
  EXPECT_EQ(fApp->StartForm(), nullptr);
  EXPECT_NE(User(), nullptr) << "closing the start window did not end the program";
}

} // namespace
