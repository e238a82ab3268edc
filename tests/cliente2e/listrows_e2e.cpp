// What the main window shows of a note's state once it changed, read from
// the display's own pixels (the root window's image) on a virtual X server
// of the test's own: the note list's row of a note that went up to the
// service while another note was open loses its "needs sync" dot, and the
// editor's tag box that holds a tag draws no hint text beside the tag.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "base/model/qvbase_nodelist.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_notelist.h"

#include <QTest>

namespace {

// The orange of the "needs sync" dot (its edge blended into the row).
bool IsNeedSyncOrange(QColor AColor) {
  return AColor.red() > 200 && AColor.green() > 120 && AColor.green() < 200 && AColor.blue() < 140;
}

// A grey of drawn text: neither the box's white nor a tag's green.
bool IsTextGrey(QColor AColor) {
  const int spread = std::max({AColor.red(), AColor.green(), AColor.blue()}) -
                     std::min({AColor.red(), AColor.green(), AColor.blue()});
  return spread < 16 && AColor.red() < 235;
}

class MainWindowStateEndToEnd : public MainWindowEndToEnd {
protected:
  TvgVirtualListBox *List() const { return Main() ? Main()->NoteListControl() : nullptr; }

  // The shown row of ANote, or nullptr.
  TvgVirtualListBoxItem *RowOf(PRT_Note ANote) const {
    TvgVirtualListBox *list = List();
    for (int i = 0; list && i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote &&
          static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)->Note == ANote)
        return list->ItemOfNode(node);
    return nullptr;
  }
  // The orange pixels the display shows in the status corner of ANote's
  // row (its bottom-right 20 x 20); -1 while the note has no shown row.
  int DotPixels(PRT_Note ANote) const {
    TvgVirtualListBoxItem *row = RowOf(ANote);
    if (!row)
      return -1;
    const QRect corner(row->width() - 20, row->height() - 20, 20, 20);
    return CountPixels(DisplayOf(row, corner), IsNeedSyncOrange);
  }
  static bool IsUploaded(PRT_Note ANote) {
    return !ANote->RemoteInfo.QuivetRemoteID.isEmpty() && ANote->LocalInfo.SyncOp == soLocalNone;
  }
};

class NoteListRowsEndToEnd : public MainWindowStateEndToEnd {};

// Note A is made and titled, then note B: 新建笔记 saves A and sends it up
// while B is the open note.  A's row shows the dot while A's upload is held
// at the service, and loses it once the upload went through, as it does
// after a restart of the client.
TEST_F(NoteListRowsEndToEnd, ARowLosesItsDotWhenItsNoteWentUpWhileAnotherIsOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const PRT_Note a = NewNoteFromToolbar();
  ASSERT_NE(a, nullptr) << "新建笔记 opens a new note";
  auto *title = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
  ASSERT_NE(title, nullptr);
  title->setFocus();
  QTest::keyClicks(title, QStringLiteral("note A"));
  fService.AddFault({{"method", "POST"}, {"path", "^/(v2/note|v1\\.2/note/.+)$"}, {"hang", true}});

  const PRT_Note b = NewNoteFromToolbar();
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(qvtest::waitUntil([this] { return fService.HungCount() > 0; }, kWait))
      << "A's upload reaches the service";
  EXPECT_TRUE(HoldsFor([&] { return DotPixels(a) > 0; }, std::chrono::seconds(1), kWait))
      << "A's row shows the dot while A waits to go up";
  KeepScreen(QStringLiteral("notelist-upload-held"));
  fService.ClearFaults(); // releases the upload
  ASSERT_TRUE(qvtest::waitUntil([&] { return IsUploaded(a); }, kWait)) << "note A went up";
  ASSERT_EQ(a->RemoteInfo.NoteTitle, QStringLiteral("note A"));
  const bool cleared = HoldsFor([&] { return DotPixels(a) == 0; }, std::chrono::seconds(2), kWait);
  KeepScreen(QStringLiteral("notelist-after-upload"));
  EXPECT_TRUE(cleared) << "A's row shows " << DotPixels(a) << " orange pixels of the dot";
  EXPECT_EQ(MainEditor()->Note(), b) << "B stays the open note";
}

class TagBoxEndToEnd : public MainWindowStateEndToEnd {
protected:
  // The box's tag chip (the tag helper's pop-up, a window of the box, has
  // buttons of its own).
  static QWidget *Chip(QLineEdit *ABox) {
    return ABox->findChild<QWidget *>(QStringLiteral("tagbutton"), Qt::FindDirectChildrenOnly);
  }
};

// A tag typed into the tag box and taken with Return; once the focus went
// to the title box, the box shows the tag and no hint text right of it.
TEST_F(TagBoxEndToEnd, ABoxHoldingATagShowsNoHintBesideIt) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NE(NewNoteFromToolbar(), nullptr);
  auto *tags = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtTagEdit")));
  auto *title = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
  ASSERT_TRUE(tags && title);
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  ASSERT_NO_FATAL_FAILURE(TypeTagByHand(desktop, QStringLiteral("ab")));
  QWidget *chip = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        chip = Chip(tags);
        return chip && chip->isVisible() && title->hasFocus();
      },
      kWait))
      << "the tag shows as a chip and the title box has the focus";

  // Right of the chip to the box's end, inside its border.
  const int left = chip->geometry().right() + 2;
  const QRect beside(left, 3, std::max(1, tags->width() - left - 3), tags->height() - 6);
  int grey = -1;
  const bool blank = HoldsFor(
      [&] {
        grey = CountPixels(DisplayOf(tags, beside), IsTextGrey);
        return grey == 0;
      },
      std::chrono::seconds(2), kWait);
  KeepScreen(QStringLiteral("tagbox-with-tag"));
  EXPECT_TRUE(blank) << grey << " grey text pixels right of the tag";

  // The tag taken back with Backspace: the empty box shows its hint again.
  ASSERT_TRUE(ClickByHand(desktop, tags));
  ASSERT_TRUE(qvtest::waitUntil([tags] { return tags->hasFocus(); }, kWait));
  QTest::keyClick(tags, Qt::Key_Backspace);
  ASSERT_TRUE(ClickByHand(desktop, title));
  const QRect inside(3, 3, tags->width() - 6, tags->height() - 6);
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return Chip(tags) == nullptr && CountPixels(DisplayOf(tags, inside), IsTextGrey) > 0; },
      kWait))
      << "the empty box shows its hint";
}

} // namespace
