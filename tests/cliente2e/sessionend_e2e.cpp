// The end of the desktop session while a person is at a note they have
// just typed into, through the assembled client: the session manager's
// SIGTERM ends the client as 退出 does, so the edit is in the note's file
// and the account's settings name the note once the client has ended.
// The editor page is played by the test (the in-process fake engine).
#include "quitfixture.h"

#include <csignal>
#include <unistd.h>

namespace {

class SessionEndEndToEnd : public QuitWhileEditingEndToEnd {};

TEST_F(SessionEndEndToEnd, TheNoteBeingEditedAndItsPlaceAreOnDiskWhenTheSessionEnds) {
  ASSERT_NO_FATAL_FAILURE(TypeIntoAnEarlierNote(
      QStringLiteral("<p>注销前输入的文字</p><p>typed just before the session ended</p>")));

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  ExpectEditAndPlaceKept(QStringLiteral("typed just before the session ended"));
}

} // namespace
