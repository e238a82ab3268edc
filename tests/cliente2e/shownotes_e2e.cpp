// The notepad's "阅读云端资料" while the client runs in the tray with an
// account signed in: the notepad posts its show-notes command to the
// client's command window, and the account's main window opens.
#include "clientfixture.h"

namespace {

class ShowNotesEndToEnd : public ClientEndToEnd {};

TEST_F(ShowNotesEndToEnd, TheNotepadsShowNotesOpensTheSignedInAccountsMainWindow) {
  SignInAsTheNotepadDoes();
  ASSERT_FALSE(IsShown(UI()->MainForm())) << "signed in by the notepad, the client stays in the tray";
  std::unique_ptr<qvplatform::IpcWindow> client =
      qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowNotes, 0));
  EXPECT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
}

} // namespace
