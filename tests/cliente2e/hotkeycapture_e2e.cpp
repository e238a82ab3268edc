// A picture cut out of the screen with the capture hot key, in the
// assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh): the keys pressed and the rectangle dragged
// through the server's own keyboard and pointer (XTest), as a person
// presses and drags them.  A person who was writing in the main window's
// note, went to another program and came back to the note, finds the
// picture in that note (in its body on disk once the note is left) and no
// new note; the desk toolbar's 截图, which belongs to no editor, still makes
// a note of its own.  The editor's page is played by the test (the
// in-process fake engine): it keeps what the editor inserts and answers a
// save with what it holds.
#include "editorpagefixture.h"
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/desktools/tformcapturescr.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/forms/juicontrols.h"

namespace {

constexpr auto kHotKeyReaction = std::chrono::seconds(15);
const QString kHalfWritten = QStringLiteral("<p>写到一半的笔记</p>");

class HotKeyCaptureEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    ASSERT_NO_FATAL_FAILURE(fPage.Play(MainEditor()));
  }

  bool CaptureOver() const {
    return fCaptureSeen && !Shown<TFormCaptureScr>() && IsExposed(Main());
  }

  XDesktop fDesktop;
  TPlayedPage fPage;
  bool fCaptureSeen = false;
};

TEST_F(HotKeyCaptureEndToEnd,
       TheHotKeysPictureGoesIntoTheNoteThePersonCameBackToTheBarsIntoANewOne) {
  PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  const int32_t id = note->BaseObj.ObjMemID;
  fPage.TypeBody(MainEditor(), kHalfWritten);
  // A click into the note's body gives it the keyboard.
  auto *browser = Main()->findChild<TvgQVJuiBrowser *>(QStringLiteral("ChromeLayout"));
  ASSERT_TRUE(browser && browser->isVisible()) << "the editor shows its page";
  ASSERT_TRUE(ClickByHand(fDesktop, browser));
  ASSERT_TRUE(qvtest::waitUntil([browser] { return browser->hasFocus(); }, kWait));
  // Off to another program, then back with a click into the note (the
  // desktop runs no window manager to give the window the keyboard on the
  // click: the test does it in its stead).
  ASSERT_TRUE(fDesktop.GiveKeyboardToDesktop());
  ASSERT_TRUE(qvtest::waitUntil([this] { return !Main()->isActiveWindow(); }, kWait));
  ASSERT_TRUE(ClickByHand(fDesktop, browser));
  QTest::qWait(100);
  Main()->activateWindow();
  ASSERT_TRUE(qvtest::waitUntil([this] { return Main()->isActiveWindow(); }, kWait));
  const int32_t notes = NoteCount();

  // The capture hot key (Win+C unless the account chose another).
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  ASSERT_TRUE(fDesktop.PressChord("Super_L", "c"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return CaptureOver(); }, kHotKeyReaction))
      << "the hot key's capture came and went";
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return fPage.Html.contains(QStringLiteral("<img")); }, kWait))
      << "the page shows the picture; it holds " << fPage.Html.toStdString();
  EXPECT_EQ(NoteCount(), notes) << "no new note";
  EXPECT_EQ(MainEditor()->Note(), note) << "the editor still shows the note written in";
  KeepScreen(QStringLiteral("hotkeycapture-after"));

  // The desk toolbar's 截图 belongs to no editor: a new note takes it.
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(DeskToolbar()); }, kWait))
      << "the desk toolbar shows";
  QWidget *button = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      UnfoldDeskButton(fDesktop, QStringLiteral("btnCaptureScreen"), button, kHotKeyReaction));
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  ASSERT_TRUE(ClickByHand(fDesktop, button));
  ASSERT_TRUE(qvtest::waitUntil([this] { return CaptureOver(); }, kHotKeyReaction))
      << "the bar's capture came and went";
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == notes + 1; }, kWait))
      << "the bar's picture makes a note of its own";
  ASSERT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() != note; }, kWait));

  // Leaving the note stored it, with the hot key's picture after what had
  // been typed.
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        const QString stored = StoredBody(id);
        return stored.startsWith(kHalfWritten) && stored.contains(QStringLiteral("<img"));
      },
      kWait))
      << StoredBody(id).toStdString();
}

} // namespace
