// The note password dialogs over the shipped files, on a real note store.
#include "dialogs_fixture.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Drives the encrypt and decrypt dialogs by filling boxes and pressing buttons or Return, then
// compares the dialog result, the warning and the stored note. The note starts with this body, so
// a test can tell an encrypted body from a restored one. Encrypt is the shared first step of tests
// that need a locked note. The refusal texts kept here are compared literally with what the
// dialogs show.
const QString kBody = QStringLiteral("<p>secret plans</p>");
const QString kEnterBoth = QStringLiteral("请输入密码和重复密码。");
const QString kRule = QStringLiteral("少于16个字母、数字或者符号，区分大小写");
const QString kWrongNotePassword = QStringLiteral("密码不正确，请重新输入。");

class NotePasswordTest : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    fNote = MakeNote(QStringLiteral("plans"), kBody);
  }
  // The note is handed over before the form is shown. The fixture's ShowForm call does not wait
  // for a result, so the test can act on the open dialog.
  TEncryptDialogJuiCtrl *OpenEncrypt() {
    auto *ctrl = Open<TEncryptDialogJuiCtrl>(QStringLiteral("NoteEncrypt"), fUser.get());
    ctrl->SetNote(fNote);
    FormOf(ctrl)->ShowForm(nullptr);
    return ctrl;
  }
  QLineEdit *Box(TBaseVgJuiFormCtrl *ACtrl, const char *AName) {
    auto *box = qobject_cast<QLineEdit *>(ACtrl->FindVgObject(QLatin1String(AName)));
    // EXPECT is used because ASSERT cannot leave a function that returns a value. A missing box is
    // therefore reported here and returned as null.
    EXPECT_NE(box, nullptr) << AName;
    return box;
  }
  void Encrypt(const QString &APassword) {
    TEncryptDialogJuiCtrl *ctrl = OpenEncrypt();
    Box(ctrl, "edtPwd")->setText(APassword);
    Box(ctrl, "edtRePwd")->setText(APassword);
    ctrl->DoButtonClickEvent(QStringLiteral("btnEncrypt"));
    // A failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(FormOf(ctrl)->ModalResult(), mrOk) << ctrl->WarningText().toStdString();
  }

  PRT_Note fNote = nullptr;
};

TEST_F(NotePasswordTest, AValidPairEncryptsTheNoteAndEndsTheDialog) {
  TEncryptDialogJuiCtrl *ctrl = OpenEncrypt();
  EXPECT_EQ(Box(ctrl, "edtPwd")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Box(ctrl, "edtRePwd")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(ctrl->FindVgObject(QStringLiteral("hintWarning"))->isVisible());
  // The two entries differ only in outer spaces, so the pair matches only if both are trimmed
  // before the comparison.
  Box(ctrl, "edtPwd")->setText(QStringLiteral("  pw-1 "));
  Box(ctrl, "edtRePwd")->setText(QStringLiteral("pw-1"));
  Box(ctrl, "edtPwdHint")->setText(QStringLiteral(" first pet "));
  // Return in the last box acts like the encrypt button.
  QTest::keyClick(Box(ctrl, "edtPwdHint"), Qt::Key_Return);
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrOk) << ctrl->WarningText().toStdString();
  EXPECT_TRUE(fNote->RemoteInfo.IsEncrypted);
  EXPECT_EQ(fNote->RemoteInfo.PasswordHint, QStringLiteral("first pet"));
  EXPECT_FALSE(StoredBody(fNote).contains(QStringLiteral("secret")));
}

TEST_F(NotePasswordTest, RefusedPasswordsKeepTheDialogOpenWithAWarning) {
  struct Case {
    QString typed, repeat, warning;
    // True when the refusal must also clear the password box.
    bool emptied;
  };
  // The first entry has 17 characters, the next is not ASCII and the third holds a tab; these
  // break the rule and are cleared. Three spaces count as no password, so the warning asks for
  // both entries and the box is left alone.
  const Case cases[] = {
      {QStringLiteral("12345678901234567"), QStringLiteral("12345678901234567"), kRule, true},
      {QStringLiteral("密码"), QStringLiteral("密码"), kRule, true},
      {QStringLiteral("a\tb"), QStringLiteral("a\tb"), kRule, true},
      {QStringLiteral("   "), QStringLiteral("   "), kEnterBoth, false},
      {QStringLiteral("pw-1"), QString(), kEnterBoth, false},
      {QStringLiteral("pw-1"), QStringLiteral("pw-2"), QStringLiteral("两次密码输入不一致"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TEncryptDialogJuiCtrl *ctrl = OpenEncrypt();
    Box(ctrl, "edtPwd")->setText(c.typed);
    Box(ctrl, "edtRePwd")->setText(c.repeat);
    ctrl->DoButtonClickEvent(QStringLiteral("btnEncrypt"));
    EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrNone);
    EXPECT_EQ(ctrl->WarningText(), c.warning);
    EXPECT_TRUE(ctrl->FindVgObject(QStringLiteral("hintWarning"))->isVisible());
    // isEmpty does not trim, so the three spaces still count as text left in the box.
    EXPECT_EQ(Box(ctrl, "edtPwd")->text().isEmpty(), c.emptied || c.typed.isEmpty());
    EXPECT_FALSE(fNote->RemoteInfo.IsEncrypted);
  }
}

TEST_F(NotePasswordTest, EnterMovesThroughTheBoxes) {
  TEncryptDialogJuiCtrl *ctrl = OpenEncrypt();
  // A widget has focus only in the active window, so the form is activated before the focus
  // checks.
  QApplication::setActiveWindow(FormOf(ctrl));
  QTest::keyClick(Box(ctrl, "edtPwd"), Qt::Key_Return);
  EXPECT_TRUE(Box(ctrl, "edtRePwd")->hasFocus());
  QTest::keyClick(Box(ctrl, "edtRePwd"), Qt::Key_Return);
  EXPECT_TRUE(Box(ctrl, "edtPwdHint")->hasFocus());
  // Return in the first two boxes must only move on, not submit.
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrNone);
}

TEST_F(NotePasswordTest, AStoreThatRefusesIsReported) {
  // The note is already encrypted, so the second attempt has a valid pair and is refused by the
  // store, not by the checks on the boxes.
  Encrypt(QStringLiteral("pw-1"));
  TEncryptDialogJuiCtrl *again = OpenEncrypt();
  Box(again, "edtPwd")->setText(QStringLiteral("pw-2"));
  Box(again, "edtRePwd")->setText(QStringLiteral("pw-2"));
  again->DoButtonClickEvent(QStringLiteral("btnEncrypt"));
  EXPECT_EQ(FormOf(again)->ModalResult(), mrNone);
  EXPECT_EQ(again->WarningText(), QStringLiteral("笔记加密失败，请稍后重试。"));
}

TEST_F(NotePasswordTest, AWrongPasswordNeverDecryptsAndTheRightOneRunsTheCallbackOnce) {
  Encrypt(QStringLiteral("pw-1"));
  // The encrypted body is kept so that failed attempts can be shown to leave it unchanged.
  const QString locked = StoredBody(fNote);
  auto *ctrl = Open<TDecryptDialogJuiCtrl>(QStringLiteral("NoteDecrypt"), fUser.get());
  int calls = 0;
  ctrl->SetOnAfterDecryptNote([&calls](PRT_Note) { ++calls; });
  ctrl->SetNote(fNote);
  auto *box = Box(ctrl, "edtPwd");
  EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  // Blank entries get the same warning as a wrong password. "PW-1" differs from the right one only
  // in case, which must be enough to fail.
  for (const char *typed : {"", "   ", "pw-2", "PW-1"}) {
    SCOPED_TRACE(typed);
    box->setText(QString::fromLatin1(typed));
    ctrl->DoButtonClickEvent(QStringLiteral("btnDecrypt"));
    EXPECT_EQ(ctrl->WarningText(), kWrongNotePassword);
    EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrNone);
  }
  EXPECT_TRUE(fNote->RemoteInfo.IsEncrypted);
  EXPECT_EQ(StoredBody(fNote), locked);
  EXPECT_EQ(calls, 0);
  // Outer spaces are dropped here as they are on encryption, so this opens a note locked with
  // "pw-1".
  box->setText(QStringLiteral(" pw-1 "));
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrOk);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fNote->RemoteInfo.IsEncrypted);
  EXPECT_EQ(StoredBody(fNote), kBody);
}

TEST_F(NotePasswordTest, TheDecryptDialogShowsTheHintAndForgetsAFreedNote) {
  TEncryptDialogJuiCtrl *enc = OpenEncrypt();
  Box(enc, "edtPwd")->setText(QStringLiteral("pw-1"));
  Box(enc, "edtRePwd")->setText(QStringLiteral("pw-1"));
  Box(enc, "edtPwdHint")->setText(QStringLiteral("first pet"));
  enc->DoButtonClickEvent(QStringLiteral("btnEncrypt"));
  auto *ctrl = Open<TDecryptDialogJuiCtrl>(QStringLiteral("NoteDecrypt"), fUser.get());
  ctrl->SetNote(fNote);
  auto *hint = qobject_cast<TvgQVJuiText *>(ctrl->FindVgObject(QStringLiteral("txtPwdHint")));
  ASSERT_NE(hint, nullptr);
  // Only the end is compared, as the label may put its own words before the hint.
  EXPECT_TRUE(hint->Text().endsWith(QStringLiteral("first pet")));
  ctrl->SetNote(nullptr);
  // The password is the right one, so only the missing note can stop the decryption.
  Box(ctrl, "edtPwd")->setText(QStringLiteral("pw-1"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnDecrypt"));
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrNone) << "no note: nothing to decrypt";
}

} // namespace
