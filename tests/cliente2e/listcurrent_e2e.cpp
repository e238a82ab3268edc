// The main window's note list as a person meets it when the shown note
// changes, read from the display's own pixels (the root window's image) on
// a virtual X server of the test's own, with the desktop's own pointer: a
// category picked again shows its last note with that note's row current,
// so the keyboard's Down goes on from there; and a note dragged out of the
// list onto another category leaves no trace of its row behind.
#include "notelistfixture.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_notelist.h"

#include <QDrag>
#include <QTest>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

class ListCurrentEndToEnd : public NoteListEndToEnd {};

// Alpha holds a1, a2 and a3 (listed newest first: a3, a2, a1) and a2 is
// clicked; after a visit to the empty category Beta, Alpha picked again
// shows a2, its remembered note, as the list's current row: Down from the
// keyboard then shows a1, the row below it, and the display highlights a1.
TEST_F(ListCurrentEndToEnd, DownGoesOnFromTheNoteACategoryShowsAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  const PRT_Note a1 = NewNoteTitled(QStringLiteral("a1"));
  const PRT_Note a2 = NewNoteTitled(QStringLiteral("a2"));
  const PRT_Note a3 = NewNoteTitled(QStringLiteral("a3"));
  ASSERT_TRUE(a1 && a2 && a3);
  ASSERT_NO_FATAL_FAILURE(ClickRow(a2));
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("私人笔记")));
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Beta")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return RowOf(a2) < 0; }, kWait)) << "Beta lists no note";

  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("Alpha")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() == a2 && ItemOf(a2); }, kWait))
      << "Alpha shows its last note a2 again";
  ASSERT_EQ(RowOf(a1), RowOf(a2) + 1) << "a1 stands below a2";
  // A click on the list's empty part below the rows gives it the keyboard
  // and leaves its rows as they are.
  const QRect view = List()->viewport()->rect();
  ASSERT_TRUE(ClickOnScreen(List()->viewport(), QPoint(view.center().x(), view.bottom() - 10)));
  ASSERT_TRUE(qvtest::waitUntil([&] { return List()->hasFocus(); }, kWait));
  PointerAway();
  EXPECT_EQ(MainEditor()->Note(), a2) << "the click leaves a2 shown";

  QTest::keyClick(List(), Qt::Key_Down);
  EXPECT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() == a1; }, kWait))
      << "Down shows "
      << (MainEditor()->Note() ? MainEditor()->Note()->RemoteInfo.NoteTitle.toStdString() : "none");
  const bool highlighted = HoldsFor([&] { return FlagPixels(a1) > 20 && FlagPixels(a2) == 0; },
                                    std::chrono::milliseconds(500), kWait);
  KeepScreen(QStringLiteral("listcurrent-down"));
  EXPECT_TRUE(highlighted) << "the flag shows " << FlagPixels(a1) << " pixels on a1's row, "
                           << FlagPixels(a2) << " on a2's, " << FlagPixels(a3) << " on a3's";
}

class ListDragEndToEnd : public NoteListEndToEnd {
protected:
  // Drags ANote's row with the desktop's pointer onto the tree item
  // ATarget and drops it there, as a person's hand does: the hand runs on
  // a thread of its own while this thread serves the window system's drag,
  // which runs a loop of its own.  The hand lets go once the drag is over
  // the tree.  What went wrong, or empty.
  std::string DragRowOnto(PRT_Note ANote, TvgTreeViewItem *ATarget) {
    TvgVirtualListBoxItem *item = ItemOf(ANote);
    if (!item || !ATarget)
      return "no row or no category to drag onto";
    const QPoint from = item->mapToGlobal(item->rect().center());
    const QPoint to = Tree()->viewport()->mapToGlobal(Tree()->ItemRect(ATarget).center().toPoint());
    TDragSeen seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QDrag *drag = List()->findChild<QDrag *>();
      seen.Running = drag != nullptr;
      seen.OverTree = drag && (drag->target() == Tree() || drag->target() == Tree()->viewport());
    });
    watch.start(5);
    auto hand = std::async(std::launch::async, [&] { return MoveHand(from, to, seen); });
    const TRunEnd end = ServeUntil(
        [&] { return hand.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return end == TRunEnd::Done ? hand.get() : "the hand did not finish";
  }

private:
  // What the window system's drag does, as this thread sees it.
  struct TDragSeen {
    std::atomic<bool> Running{false};
    std::atomic<bool> OverTree{false};
  };
  // Waits until APred holds, moving the pointer to AAt and a pixel beside
  // it in turns as a resting hand does; false after 30 s.
  static bool HoldWhileWaiting(XDesktop &AHand, QPoint AAt, const std::function<bool()> &APred) {
    for (int turn = 0; turn < 1500; ++turn) {
      if (APred())
        return true;
      AHand.MovePointer(AAt.x() + turn % 2, AAt.y());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return APred();
  }
  // The hand's part of DragRowOnto.  A drag that the window system ends
  // before it reached the tree (a busy machine) is made again.
  static std::string MoveHand(QPoint AFrom, QPoint ATo, const TDragSeen &ASeen) {
    XDesktop hand;
    if (!hand.Connect())
      return "no pointer";
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
      hand.MovePointer(AFrom.x(), AFrom.y());
      hand.PressLeftButton(true);
      // The list starts its drag after a move of more than 5 pixels.
      const QPoint away = AFrom + QPoint(0, 12);
      if (!HoldWhileWaiting(hand, away, [&] { return ASeen.Running.load(); })) {
        hand.PressLeftButton(false);
        failure = "the drag did not start";
        continue;
      }
      constexpr int kSteps = 20;
      for (int step = 1; step <= kSteps; ++step) {
        const QPoint at = away + (ATo - away) * step / kSteps;
        hand.MovePointer(at.x(), at.y());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      HoldWhileWaiting(hand, ATo, [&] { return ASeen.OverTree || !ASeen.Running; });
      const bool over = ASeen.OverTree;
      hand.PressLeftButton(false);
      if (over)
        return {};
      failure = "the drag did not reach the tree";
      HoldWhileWaiting(hand, ATo, [&] { return !ASeen.Running; });
    }
    return failure;
  }
};

// Alpha lists b2 over b1; b1 dragged onto Beta leaves Alpha's list, and
// where its row stood the display shows the list's empty white, as far
// below the rows.
TEST_F(ListDragEndToEnd, ARowDraggedOntoACategoryLeavesNoTraceInTheList) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("私人笔记")));
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Beta")));
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("Alpha")));
  const PRT_Note b1 = NewNoteTitled(QStringLiteral("b1"));
  const PRT_Note b2 = NewNoteTitled(QStringLiteral("b2"));
  ASSERT_TRUE(b1 && b2);
  ASSERT_NO_FATAL_FAILURE(ClickRow(b2));
  ASSERT_TRUE(qvtest::waitUntil([&] { return ItemOf(b1) && RowOf(b1) == RowOf(b2) + 1; }, kWait))
      << "Alpha lists b2 over b1";
  const QRect row = ItemOf(b1)->geometry();
  const PRT_Category beta = b1->NoteCategory;

  ASSERT_EQ(DragRowOnto(b1, ShownTreeItem(QStringLiteral("Beta"))), "");
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        return b1->NoteCategory && b1->NoteCategory != beta &&
               b1->NoteCategory->RemoteInfo.CategoryName == QStringLiteral("Beta") && RowOf(b1) < 0;
      },
      kWait))
      << "the drop moves b1 to Beta and Alpha's list lets it go";

  // The list's empty part well below the rows, as wide and high as the row.
  const QRect empty = row.translated(0, 3 * row.height());
  ASSERT_LE(empty.bottom(), List()->viewport()->height());
  int differing = -1;
  const bool blank = HoldsFor(
      [&] {
        const QImage was = DisplayOf(List()->viewport(), row);
        const QImage blankArea = DisplayOf(List()->viewport(), empty);
        differing = 0;
        for (int y = 0; y < was.height(); ++y)
          for (int x = 0; x < was.width(); ++x)
            differing += was.pixel(x, y) != blankArea.pixel(x, y) ? 1 : 0;
        return differing == 0;
      },
      std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("listdrag-dropped"));
  EXPECT_TRUE(blank) << differing << " pixels where b1's row stood differ from the empty list";
}

} // namespace
