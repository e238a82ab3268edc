// The end of the desktop session while a person is at a note they have
// just typed into, through the assembled client: the session manager's
// SIGTERM ends the client as 退出 does, so the edit is in the note's file
// and the account's settings name the note once the client has ended, also
// when a second signal (SIGHUP) comes while the main window waits for its
// page to hand the edit over.  The editor page is played by the test (the
// in-process fake engine).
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

// The page hands the edit over only a while after it was asked, as a real
// page may.
class SessionEndTwiceEndToEnd : public QuitWhileEditingEndToEnd {
protected:
  // The page's answer to the first "saveNote();" comes after AFirstAsked.
  void AnswerSaveLate(std::function<void()> AFirstAsked) {
    TFakeBrowser *page = Page();
    const QString id = QString::number(MainEditor()->View()->EditorId());
    page->OnScript = [this, page, id, AFirstAsked](TFakeFrame &, const QString &code) {
      if (code != QLatin1String("saveNote();") || fAsked)
        return;
      fAsked = true;
      AFirstAsked();
      QTimer::singleShot(std::chrono::milliseconds(300), qApp, [this, page, id] {
        page->CallAppFunction(
            QStringLiteral("notifyNoteContentSave"),
            {ICefv8Value::CreateString(id), ICefv8Value::CreateString(fPage.Html)});
      });
    };
  }

  bool fAsked = false;
};

TEST_F(SessionEndTwiceEndToEnd, ASecondSignalWhileTheEditIsHandedOverChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(
      TypeIntoAnEarlierNote(QStringLiteral("<p>两次信号</p><p>typed before two end signals</p>")));
  AnswerSaveLate([] { ::kill(::getpid(), SIGHUP); });

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  EXPECT_TRUE(fAsked) << "the main window asked its page for the edit";
  ExpectEditAndPlaceKept(QStringLiteral("typed before two end signals"));
}

} // namespace
