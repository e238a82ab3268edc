// What the client keeps of the note a person was at when it is ended from
// the main window's menu (退出), through the assembled client: an edit typed
// just before is in the note's file on disk once the client has ended, and
// the account's settings name that note, which the main window opens first
// at the next start.  The editor page is played by the test (the in-process fake
// engine): it answers the editor's "saveNote();" with what was typed, as
// long as the client still has its page.
#include "quitfixture.h"

namespace {

class QuitSaveEndToEnd : public QuitWhileEditingEndToEnd {};

TEST_F(QuitSaveEndToEnd, TheNoteBeingEditedAndItsPlaceAreOnDiskAfterQuitting) {
  ASSERT_NO_FATAL_FAILURE(TypeIntoAnEarlierNote(
      QStringLiteral("<p>退出前输入的文字</p><p>typed just before quitting</p>")));

  ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("退出")}));
  ASSERT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  ExpectEditAndPlaceKept(QStringLiteral("typed just before quitting"));
}

} // namespace
