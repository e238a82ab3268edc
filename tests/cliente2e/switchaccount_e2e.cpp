// Switching accounts in one run: a person signs out from the tray and signs
// in as someone else.  The main window that opens then is the new
// account's: its tree counts that account's notes, not the first one's, and
// 新建笔记 files the new note into that account's store.
#include "clientfixture.h"

namespace {

const QString kOtherLogin = QStringLiteral("client-e2e-other@example.org");
const QString kOtherPassword = QStringLiteral("client-e2e-other-pw");
const QString kAllNotes = QStringLiteral("所有笔记");

class SwitchAccountEndToEnd : public ClientEndToEnd {
protected:
  // The notepad's sign-in of another account: the account site's answer
  // handed over, as SignInAsTheNotepadDoes does for the first one.
  void SignInAsTheOtherAccount() {
    ASSERT_FALSE(fService.SignIn(kOtherLogin, kOtherPassword).isEmpty());
    const QString answer =
        QString::fromUtf8(QJsonDocument(fService.SignInAnswer(kOtherLogin, kOtherPassword))
                              .toJson(QJsonDocument::Compact));
    ASSERT_EQ(FromAnotherProgram(qvplatform::WM_COPYDATA, qvplatform::QuivetAppData_LoginJson, 0,
                                 AsCopyData(answer)),
              1);
  }
  static int32_t NoteCountOf(TQVBaseQuivetUser *AUser) {
    TQVBaseLocalObjectsStore *store = AUser ? AUser->LocalStore() : nullptr;
    return store && store->Notes() ? store->Notes()->GetNoteCount() : -1;
  }
  // A click on the tray icon, once the sign-in is done.
  void OpenMainWindowFromTheTray() {
    UI()->AppController->TrayIconClick();
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait))
        << "the main window shows";
  }
  // The new-note command of the menus and the toolbar.
  void NewNoteFromTheMenu() { Post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_NewNote, 0); }
};

TEST_F(SwitchAccountEndToEnd, TheNextAccountsMainWindowShowsAndFilesItsOwnNotes) {
  ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
  TQVBaseQuivetUser *first = User();
  ASSERT_NO_FATAL_FAILURE(OpenMainWindowFromTheTray());
  NewNoteFromTheMenu();
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCountOf(first) == 1; }, kWait));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return TreeCount(kAllNotes) == QStringLiteral("(1)"); }, kWait))
      << "the first account's tree: " << TreeCount(kAllNotes).toStdString();

  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));
  ASSERT_NO_FATAL_FAILURE(SignInAsTheOtherAccount());
  ASSERT_TRUE(qvtest::waitUntil([&] { return User() && User() != first; }, kWait))
      << "the other account is signed in";
  TQVBaseQuivetUser *second = User();
  ASSERT_NO_FATAL_FAILURE(OpenMainWindowFromTheTray());

  EXPECT_TRUE(
      qvtest::waitUntil([this] { return TreeCount(kAllNotes) == QStringLiteral("(0)"); }, kWait))
      << "the shown tree counts " << TreeCount(kAllNotes).toStdString()
      << " notes for an account that has none";
  NewNoteFromTheMenu();
  EXPECT_TRUE(qvtest::waitUntil([&] { return NoteCountOf(second) == 1; }, kWait))
      << "新建笔记 made no note in the signed-in account";
  EXPECT_EQ(NoteCountOf(first), 1) << "a note went into the signed-out account";
  EXPECT_TRUE(
      qvtest::waitUntil([this] { return TreeCount(kAllNotes) == QStringLiteral("(1)"); }, kWait))
      << "the shown tree: " << TreeCount(kAllNotes).toStdString();
}

} // namespace
