// The unlock dialog over the shipped "UserDlgUnlock" file.
#include "dialogs_fixture.h"

#include "base/settings/tusersettings.h"
#include "ui/dialogs/tunlocklocaluserdialogjuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Puts a locked account behind the unlock dialog and drives it by key presses and button events.
// SetUp stores a password checksum, a hint and the auto-lock values before it locks the account;
// OpenUnlock then gives the dialog a clock that moves only when a test moves it. Outcomes are read
// from the error text, the form's modal result, the account's lock state and the list of windows
// brought back.
class ManualClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now; }
  // Counts milliseconds: adding 1000 ends a wait of one second.
  uint32_t Now = 1000;
};

class UnlockTest : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    TUserSettings &settings = *fUser->UserSetting();
    settings.LocalPasswordCheckSum = LocalLockPasswordChecksum(QStringLiteral("open-1"));
    // The blanks around the hint are deliberate: the dialog has to show it trimmed.
    settings.LockPwdHint = QStringLiteral(" the usual ");
    // Neither this nor LockOnMin is zero, so the clearing test can see both being reset.
    settings.AutoLock = 5;
    settings.LockOnMin = 1;
    SaveUserLockToDB(settings, fUser->LocalStore());
    fUser->LocalLock();
  }
  // The clock goes in before the form is shown, so the dialog runs on test time from the start.
  TUnlockLocalUserDialogJuiCtrl *OpenUnlock() {
    auto *ctrl = Open<TUnlockLocalUserDialogJuiCtrl>(QStringLiteral("UserDlgUnlock"), fUser.get());
    ctrl->SetClock(&fClock);
    FormOf(ctrl)->ShowForm(nullptr);
    return ctrl;
  }
  // Gives null when the control is missing or is not a line edit.
  QLineEdit *Box(TBaseVgJuiFormCtrl *ACtrl) {
    return qobject_cast<QLineEdit *>(ACtrl->FindVgObject(QStringLiteral("edtPassword")));
  }

  ManualClock fClock;
};

TEST_F(UnlockTest, EmptyAndWrongPasswordsAreReportedAndTypingHidesTheMessage) {
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  QLineEdit *box = Box(ctrl);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  auto *hint = qobject_cast<TvgQVJuiText *>(ctrl->FindVgObject(QStringLiteral("txtPwdHint")));
  EXPECT_TRUE(hint->Text().endsWith(QStringLiteral("the usual")));
  // Return in the box takes the same path as the unlock button.
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("请输入密码。"));
  box->setText(QStringLiteral("open-2"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("密码不正确，请重新输入。"));
  // The rejected text stays in the box, selected, so the next key typed replaces it.
  EXPECT_EQ(box->selectedText(), QStringLiteral("open-2"));
  EXPECT_TRUE(ctrl->FindVgObject(QStringLiteral("imgAlert"))->isVisible());
  QTest::keyClick(box, Qt::Key_X);
  EXPECT_TRUE(ctrl->ErrorText().isEmpty());
  EXPECT_FALSE(ctrl->FindVgObject(QStringLiteral("imgAlert"))->isVisible());
  EXPECT_TRUE(fUser->IsLocalLocked());
  EXPECT_TRUE(fUI.Shown.isEmpty());
}

// Without a hint the dialog shows no hint caption standing alone.
TEST_F(UnlockTest, WithoutAHintNoHintCaptionShows) {
  // Blanks alone count as no hint. The setting has to change before the dialog opens.
  fUser->UserSetting()->LockPwdHint = QStringLiteral("  ");
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  // All texts are searched, because the caption could stand in a control other than the hint
  // itself.
  for (const TvgQVJuiText *text : FormOf(ctrl)->findChildren<TvgQVJuiText *>())
    EXPECT_FALSE(text->isVisible() && text->Text().startsWith(QStringLiteral("密码提示")))
        << text->objectName().toStdString();
}

TEST_F(UnlockTest, TheRightPasswordUnlocksAndBringsTheMainWindowBack) {
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  Box(ctrl)->setText(QStringLiteral("open-1"));
  QTest::keyClick(Box(ctrl), Qt::Key_Return);
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrOk);
  EXPECT_FALSE(fUser->IsLocalLocked());
  // The order matters: the tray is updated first, then the main window appears.
  EXPECT_EQ(fUI.Shown, (QStringList{QStringLiteral("tray:1"), QStringLiteral("main")}));
  EXPECT_FALSE(fUser->LocalPasswordChecksum().isEmpty()) << "the lock password stays";
}

TEST_F(UnlockTest, ClearingNeedsTheRightPasswordAndRemovesTheWholeLock) {
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  Box(ctrl)->setText(QStringLiteral("open-x"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnClearPwd"));
  EXPECT_FALSE(fUser->LocalPasswordChecksum().isEmpty());
  Box(ctrl)->setText(QStringLiteral("open-1"));
  // Clearing also unlocks; the account need not be unlocked beforehand.
  ctrl->DoButtonClickEvent(QStringLiteral("btnClearPwd"));
  EXPECT_FALSE(fUser->IsLocalLocked());
  const TUserSettings stored = StoredUser();
  EXPECT_TRUE(stored.LocalPasswordCheckSum.isEmpty());
  EXPECT_TRUE(stored.LockPwdHint.isEmpty());
  EXPECT_EQ(stored.AutoLock, 0);
  EXPECT_EQ(stored.LockOnMin, 0);
}

TEST_F(UnlockTest, EscCancelsAndTheAccountStaysLocked) {
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  QTest::keyClick(Box(ctrl), Qt::Key_Escape);
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrCancel);
  EXPECT_TRUE(fUser->IsLocalLocked());
}

TEST_F(UnlockTest, RepeatedFailuresMakeTheNextAttemptWait) {
  TUnlockLocalUserDialogJuiCtrl *ctrl = OpenUnlock();
  // The first FreeAttempts failures cost nothing; the one after the loop starts the wait.
  for (int i = 0; i < TUnlockLocalUserDialogJuiCtrl::FreeAttempts; ++i) {
    Box(ctrl)->setText(QStringLiteral("guess"));
    ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
    EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("密码不正确，请重新输入。"));
  }
  Box(ctrl)->setText(QStringLiteral("guess"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  Box(ctrl)->setText(QStringLiteral("open-1"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("密码错误次数过多，请1秒后再试。"));
  EXPECT_TRUE(fUser->IsLocalLocked()) << "not even the right password during the wait";
  // Exactly 1000 ms is enough. The refused attempt left "open-1" in the box, so pressing the
  // button again is all it takes.
  fClock.Now += 1000;
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  EXPECT_FALSE(fUser->IsLocalLocked());
}

} // namespace
