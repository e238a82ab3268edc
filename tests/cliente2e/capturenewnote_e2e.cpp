// A picture cut out of the screen with the desk toolbar's 截图 while the
// main window shows no note goes into a new note, in the assembled client on a virtual X
// server of the test's own (tests/common/xvfbtest.sh), driven with the
// server's own pointer (XTest) as a person's mouse drives it.  The new
// note's row in the note list reads the title the capture gave the note,
// the one the editor's title box shows, without another note being clicked.
// The main window's own 屏幕截图 with no note shown makes a new note too.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/controls/tvgobjects.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/desktools/tformcapturescr.h"
#include "ui/mainviews/mainform_notelist.h"

namespace {

constexpr auto kReaction = std::chrono::seconds(15);

class CaptureNewNoteEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    // The main window open, with no note in its editor: the capture makes
    // a new note under the person's eyes.
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(DeskToolbar()); }, kWait))
        << "the desk toolbar shows after the sign-in";
  }

  // The text the note list's row of ANote draws as its title; empty while
  // the list shows no row of it.
  QString RowTitle(PRT_Note ANote) const {
    TvgVirtualListBox *list = Main() ? Main()->NoteListControl() : nullptr;
    for (int i = 0; list && i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote &&
          static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)->Note == ANote) {
        TvgVirtualListBoxItem *row = list->ItemOfNode(node);
        auto *text = row && row->isVisible()
                         ? dynamic_cast<TvgText *>(FindVgObject(row, QStringLiteral("text")))
                         : nullptr;
        return text ? text->Text() : QString();
      }
    return {};
  }
  XDesktop fDesktop;
  bool fCaptureSeen = false;
};

TEST_F(CaptureNewNoteEndToEnd, TheNewNotesRowReadsTheTitleTheCaptureGaveIt) {
  // The main window shows a note already: the capture's note is another.
  PRT_Note shown = NewNoteFromToolbar();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(NoteCount(), 1);
  QWidget *button = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      UnfoldDeskButton(fDesktop, QStringLiteral("btnCaptureScreen"), button, kReaction));
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  ASSERT_TRUE(ClickByHand(fDesktop, button));
  // The row is read the moment the title box shows the capture's title: a
  // row that catches up only later (once the note is saved) is the fault.
  auto *box = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(qvtest::waitUntil(
      [box] { return box->isVisible() && box->text().startsWith(QStringLiteral("沃叶截图")); },
      kWait))
      << "the editor shows the capture's note; its title box reads \"" << box->text().toStdString()
      << "\"";
  ASSERT_TRUE(fCaptureSeen);
  EXPECT_EQ(NoteCount(), 2);
  PRT_Note note = MainEditor()->Note();
  ASSERT_TRUE(note && note != shown);
  EXPECT_EQ(note->RemoteInfo.NoteTitle, box->text());
  EXPECT_EQ(RowTitle(note).toStdString(), box->text().toStdString());
  // For a person to look at: the main window back, with the new row.
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return !Shown<TFormCaptureScr>() && Main()->windowHandle()->isExposed(); }, kWait));
  KeepScreen(QStringLiteral("capturenewnote-after"));
}

// A fixture of its own: one client runs per process.
class MainCaptureNewNoteEndToEnd : public CaptureNewNoteEndToEnd {};

TEST_F(MainCaptureNewNoteEndToEnd, TheMainWindowsCaptureWithNoNoteShownGoesIntoANewNote) {
  ASSERT_EQ(MainEditor()->Note(), nullptr);
  ASSERT_EQ(NoteCount(), 0);
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  ASSERT_TRUE(ClickByHand(fDesktop, Main()->Control(QStringLiteral("btnCaptureScreen"))));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        PRT_Note note = MainEditor()->Note();
        return note && note->RemoteInfo.NoteTitle.startsWith(QStringLiteral("沃叶截图"));
      },
      kWait))
      << "the picture went into a new note the editor shows, not nowhere";
  EXPECT_TRUE(fCaptureSeen);
  EXPECT_EQ(NoteCount(), 1);
}

} // namespace
