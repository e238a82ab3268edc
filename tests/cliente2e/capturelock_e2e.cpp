// The tray's 截图 for an account that locks on minimise, in the assembled
// client on a virtual X server of the test's own (tests/common/xvfbtest.sh),
// the rectangle cut with the server's own pointer (XTest) as a person's
// mouse cuts it.  The capture hides the main window, which locks the
// account; a locked account shows nothing and takes nothing in.  Read where
// a person meets it: the screen (the server's framebuffer) where the main
// window stood, the notice that tells the picture went nowhere, the notes
// the account holds, and after the unlock from the tray the main window
// seen again.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"

namespace {

const QString kCaptureLockPassword = QStringLiteral("lock-pw-3");

class CaptureWhileLockingEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    // What the lock settings store when a person sets a password and ticks
    // the lock on minimise.
    PUserSettings settings = User()->UserSetting();
    ASSERT_NE(settings, nullptr);
    settings->LocalPasswordCheckSum = LocalLockPasswordChecksum(kCaptureLockPassword);
    settings->LockOnMin = 1;
    SaveUserLockToDB(*settings, User()->LocalStore());
  }

  QWidget *UnlockPrompt() const {
    auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
    return IsExposed(form) ? form : nullptr;
  }

  XDesktop fDesktop;
  bool fCaptureSeen = false;
};

TEST_F(CaptureWhileLockingEndToEnd, TheLockedAccountStaysHiddenAndThePictureIsRefused) {
  ASSERT_EQ(NoteCount(), 0);
  const QRect area = Main()->frameGeometry();
  const QImage mainShown = SettledScreen(area);
  ASSERT_FALSE(mainShown.isNull()) << "the screen shows the main window, settled";

  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  Tray(QStringLiteral("截图"));

  TJuiDialogForm *notice = nullptr;
  ASSERT_NO_FATAL_FAILURE(ExpectFirstNotice(QStringLiteral("锁定"),
                                            QStringLiteral("capture-while-locking"),
                                            "a notice tells the picture went nowhere", notice));
  EXPECT_TRUE(fCaptureSeen);
  EXPECT_TRUE(User()->IsLocalLocked());
  // Nothing of the account comes back while it is locked: the screen where
  // the main window stood no longer shows it (the notice covers a little
  // of it), and the picture made no note.
  EXPECT_TRUE(HoldsFor(
      [&] {
        return !IsShown(Main()) && ScreenShareLike(mainShown, area) >= 0 &&
               ScreenShareLike(mainShown, area) < 0.5 && NoteCount() == 0;
      },
      std::chrono::seconds(2), kWait))
      << "the locked account's main window is off the screen and no note was made";

  // Once the notice has gone, the person comes back by the tray and gives
  // the password.
  ASSERT_TRUE(qvtest::waitUntil([] { return ShownNotice() == nullptr; }, kWait));
  UI()->AppController->TrayIconClick();
  ASSERT_TRUE(qvtest::waitUntil([this] { return UnlockPrompt() != nullptr; }, kWait))
      << "the unlock prompt shows";
  Type(UnlockPrompt(), "edtPassword", kCaptureLockPassword);
  Click(UnlockPrompt(), "btnUnlock");
  ASSERT_TRUE(qvtest::waitUntil([this] { return !User()->IsLocalLocked(); }, kWait));
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return IsExposed(Main()) && ScreenShareLike(mainShown, area) > 0.5; }, kWait))
      << "the main window is on the screen again after the unlock";
  EXPECT_EQ(NoteCount(), 0) << "the refused picture made no note after the unlock either";
}

} // namespace
