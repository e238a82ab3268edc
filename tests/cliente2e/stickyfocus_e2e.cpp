// A sticky note made with the desk toolbar's 新建 takes the keyboard, in the
// assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh) under a window manager (openbox, started by
// the test), which may refuse a window the keyboard: the button clicked
// with the server's own pointer (XTest) as a person's mouse clicks it.  Read where a person meets
// it: the server's keyboard focus, where the keys typed next go, on the
// sticky note's window and staying there.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/sticky/stickynoteform.h"

namespace {

class StickyFocusEndToEnd : public MainWindowEndToEnd {
protected:
  // The installation also holds the sticky note's quick editor page.
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    QFile page(QFileInfo(fApp->Path()->GetNormalHtmlEditor()).path() +
               QStringLiteral("/quickeditorc.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    ASSERT_TRUE(fDesktop.StartWindowManager()) << "openbox has taken the screen";
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  }
  TfrmStickyNote *Sticky() const {
    return UI()->StickyNoteEditorCount() == 1
               ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
               : nullptr;
  }

  XDesktop fDesktop;
};

TEST_F(StickyFocusEndToEnd, TheDeskToolbarsNewStickyNoteTakesTheKeyboard) {
  QWidget *button = nullptr;
  ASSERT_NO_FATAL_FAILURE(UnfoldDeskButton(fDesktop, QStringLiteral("btnNewNote"), button, kWait));
  ASSERT_TRUE(ClickByHand(fDesktop, button));
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(Sticky()); }, kWait))
      << "新建 opens a sticky note";
  const unsigned long sticky = Sticky()->winId();
  EXPECT_TRUE(
      HoldsFor([&] { return fDesktop.HoldsKeyboard(sticky); }, std::chrono::seconds(2), kWait))
      << "the sticky note has the keyboard and keeps it";
  KeepScreen(QStringLiteral("sticky-focus"));
}

} // namespace
