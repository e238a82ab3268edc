// A tag deleted from the navigation tree's tags branch while a note that
// holds it is open: the tag box above the editor stops showing it, read
// from the display's own pixels on a virtual X server of the test's own.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/controls/vg_treeview.h"

#include <QTest>

namespace {

// The pale green of a tag chip's face and border.
bool IsChipGreen(QColor AColor) {
  return AColor.green() > AColor.red() + 12 && AColor.green() > AColor.blue() + 25;
}

using TagDeleteEndToEnd = MainWindowEndToEnd;

TEST_F(TagDeleteEndToEnd, TheOpenNotesTagBoxDropsATagDeletedFromTheTree) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  QWidget *tags = Main()->Control(QStringLiteral("edtTagEdit"));
  ASSERT_NE(tags, nullptr);
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  ASSERT_NO_FATAL_FAILURE(TypeTagByHand(desktop, QStringLiteral("trip")));
  const QRect inside(3, 3, tags->width() - 6, tags->height() - 6);
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return CountPixels(DisplayOf(tags, inside), IsChipGreen) > 20; }, kWait))
      << "the box shows the tag's chip";

  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("标签"), Qt::LeftButton));
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("trip"), Qt::RightButton));
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("删除标签")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->RemoteInfo.Tags.isEmpty(); }, kWait))
      << "the note's tags lose the tag";

  int green = -1;
  const bool gone = HoldsFor(
      [&] {
        green = CountPixels(DisplayOf(tags, inside), IsChipGreen);
        return green == 0;
      },
      std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("tagbox-after-tag-delete"));
  EXPECT_TRUE(gone) << green << " green pixels of a chip left in the box";
  EXPECT_EQ(MainEditor()->Note(), note) << "the note stays open";
}

} // namespace
