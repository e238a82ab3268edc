// The feedback dialog with the real feedback manager (its upload finds no
// service here): the contact rule, the remembered contact and what is
// handed over.
#include "dialogs_fixture.h"

#include "session/tfeedbackmanager.h"
#include "session/tinitext.h"
#include "ui/dialogs/tappfeedbackjuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Sends feedback through the dialog to a real manager and checks both ends: what the user is
// shown, and what reaches the manager and its file. Open and Fill bring the dialog to the point of
// sending, btnSend runs the rules, fUI.Shown records the hint or the thanks, and Saved reads the
// stored text back. The contact is remembered in a separate file, which a second Open in the same
// test reads again.
class Feedback : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    fApp.BaseAppData().FeedBackMgr = fManager.get();
  }
  void TearDown() override {
    // The windows go first, while the manager is still alive and linked.
    DialogsTest::TearDown();
    fApp.BaseAppData().FeedBackMgr = nullptr;
    fManager.reset(); // joins its upload thread
  }
  TAppFeedBackJuiCtrl *Open() {
    // This Open hides the base template of the same name, so the call has to be qualified.
    return DialogsTest::Open<TAppFeedBackJuiCtrl>(QStringLiteral("AppFeedback"), fUser.get());
  }
  static void Fill(TAppFeedBackJuiCtrl *ACtrl, const QString &AMail, const QString &AQQ,
                   const QString &AText) {
    ACtrl->MailBox()->setText(AMail);
    ACtrl->QQBox()->setText(AQQ);
    ACtrl->ContentBox()->Memo()->setPlainText(AText);
  }
  QString Saved() {
    TIniText ini;
    EXPECT_TRUE(ini.Load(fManager->GetQVV5FeedBackFilename()));
    // The first entry's section; a test that sends once finds its text here.
    return ini.Value(QStringLiteral("FeedBack1"), QStringLiteral("content"));
  }

  std::unique_ptr<TFeedbackManager> fManager = std::make_unique<TFeedbackManager>(&fApp);
};

TEST_F(Feedback, WithoutAContactTheDialogStaysAndSaysSo) {
  auto *ctrl = Open();
  FormOf(ctrl)->show();
  // Blanks alone do not count as a contact.
  Fill(ctrl, QStringLiteral("  "), {}, QStringLiteral("同步太慢"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
  // The 2000 after the slash is the tick passed to ShowAppMsgHint.
  EXPECT_EQ(fUI.Shown,
            QStringList{QStringLiteral("hint:请输入一个联系方式 QQ 或 Email邮箱地址/2000")});
  EXPECT_TRUE(FormOf(ctrl)->isVisible());
  EXPECT_FALSE(QFile::exists(fManager->GetQVV5FeedBackFilename()));
}

// A QQ number alone is a contact; it is remembered (for the user only) and
// offered next time; the text goes to the manager, and the user is thanked.
TEST_F(Feedback, AQQNumberAloneIsEnoughAndIsRemembered) {
  auto *ctrl = Open();
  // Sending closes the window, which may then delete itself; the QPointer lets the wait below
  // accept either a hidden window or a deleted one.
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  Fill(ctrl, {}, QStringLiteral(" 10001 "), QStringLiteral("  同步太慢\n第二行  "));
  ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
  EXPECT_EQ(fUI.Shown, QStringList{QStringLiteral("thanks")});
  EXPECT_EQ(fManager->GetFeedbackInfo()->fQQ, QStringLiteral("10001"));
  EXPECT_EQ(fManager->GetFeedbackInfo()->fEmail, QString());
  // Outer blanks are trimmed and the line break is stored as #10, which keeps the text on one ini
  // line.
  EXPECT_EQ(Saved(), QStringLiteral("同步太慢#10第二行"));
  const QString contact = ctrl->GetQVV5UserInfoFilename();
  // 0x0077 covers the group and other bits of QFile::Permissions; the owner's bits are left out of
  // the check.
  EXPECT_EQ(QFile::permissions(contact) & 0x0077, QFile::Permissions());
  EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isNull() || form->isHidden(); }, 30000));

  auto *next = Open();
  EXPECT_EQ(next->QQBox()->text(), QStringLiteral("10001"));
  EXPECT_EQ(next->MailBox()->text(), QString());
}

TEST_F(Feedback, AnEmptyTextClosesWithoutSending) {
  auto *ctrl = Open();
  Fill(ctrl, QStringLiteral("a@b.org"), {}, QStringLiteral("   "));
  ctrl->DoButtonClickEvent(QStringLiteral("btnSend"));
  EXPECT_TRUE(fUI.Shown.isEmpty());
  EXPECT_FALSE(QFile::exists(fManager->GetQVV5FeedBackFilename()));
  // The contact is remembered even though nothing was sent.
  EXPECT_EQ(Open()->MailBox()->text(), QStringLiteral("a@b.org"));
}

TEST_F(Feedback, ScrollBarFollowsTheVisibleLineCount) {
  auto *ctrl = Open();
  QPlainTextEdit *memo = ctrl->ContentBox()->Memo();
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // 200 line breaks make 201 lines, the last one empty, far more than the box can show.
  memo->setPlainText(QStringLiteral("x\n").repeated(200));
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  memo->setPlainText(QStringLiteral("x"));
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

} // namespace
