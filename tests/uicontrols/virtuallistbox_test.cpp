// The virtual list box: a handful of visual items serve any number of rows
// and are reused only for rows of their own style; the three fill events
// come when they should; selection, the current row and the keyboard
// anchor follow the mouse and the keys, stay inside the list, and tell the
// owner once about a new current row.
#include "ui/controls/vg_virtuallistbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Together with the list height of 600 this makes ten whole rows to a screen, or eleven when the
// scroll position cuts a row at both edges. The counts expected below rest on these two numbers.
constexpr int kRow = 60;

// A shown list 600 high, with counters on the three events.
struct ListFixture : ::testing::Test {
  // The handlers are set before the list is shown, so even the first item built is counted. A test
  // that needs other behaviour replaces a handler in its own body.
  ListFixture() {
    list.resize(300, 600);
    list.OnInitListBoxItem = [this](TvgVirtualListBoxItem *, PvgVirtualListNode) { ++inits; };
    list.OnInitListBoxItemData = [this](TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
      ++fills;
      // This runs on each fill in every test that keeps the handler, so an item reused for the
      // wrong style fails there too.
      EXPECT_EQ(AItem->ResourceName(), ANode->ResourceName) << "an item serves its own style";
    };
    list.OnFinalListBoxItemData = [this](TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
      finals.append({AItem, ANode});
    };
    list.OnChange = [this](PvgVirtualListNode ANode) {
      // A change to no row is recorded as -1, which cannot be mistaken for row 0.
      changes.append(ANode ? int(ANode->Index) : -1);
    };
    list.show();
  }

  // Appends to the rows already there. The update at the end lays the items out at once, so a test
  // can look at them without waiting for a paint.
  void AddRows(int ACount, const std::function<QString(int)> &AStyle = {}) {
    for (int i = 0; i < ACount; ++i) {
      PvgVirtualListNode node = list.NewNode();
      node->VirtualItemHeight = kRow;
      node->ResourceName = AStyle ? AStyle(i) : QStringLiteral("row");
    }
    list.UpdateVirtualItems();
  }

  // QScrollBar clamps the value to its range, so a position past the end shows the last screen.
  void ScrollTo(int AValue) {
    list.verticalScrollBar()->setValue(AValue);
    list.UpdateVirtualItems();
  }

  // A widget counts as visible only while its ancestors are shown, so this relies on the show() in
  // the constructor. Cached items without a row are left out.
  QList<TvgVirtualListBoxItem *> Visible() const {
    QList<TvgVirtualListBoxItem *> shown;
    for (TvgVirtualListBoxItem *item : list.ListBoxItems())
      if (item->isVisible())
        shown << item;
    return shown;
  }

  // Delivery is synchronous and the event lives on the stack, so its accepted flag can be read as
  // soon as sendEvent returns. Keys go to the list itself, mouse events to its viewport.
  void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier, bool *AAccepted = nullptr) {
    QKeyEvent event(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(&list, &event);
    if (AAccepted != nullptr)
      *AAccepted = event.isAccepted();
  }

  void Mouse(QEvent::Type AType, int ARow, Qt::MouseButton AButton,
             Qt::KeyboardModifiers AModifiers = Qt::NoModifier, QPoint AOffset = {}) {
    // RowTop counts from the start of the content, so the scroll position is taken off to get a
    // viewport point. Unscrolled, row 3 begins at 180 and the event lands at (20, 185); an offset
    // of (0, 6) makes it (20, 191).
    const QPointF at =
        QPointF(20, list.RowTop(ARow) - list.verticalScrollBar()->value() + 5) + AOffset;
    // Qt reports the buttons held after the event, so a release no longer includes its own button.
    const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : AButton;
    QMouseEvent event(AType, at, list.viewport()->mapToGlobal(at), AButton, held, AModifiers);
    QApplication::sendEvent(list.viewport(), &event);
  }

  void Click(int ARow, Qt::MouseButton AButton = Qt::LeftButton,
             Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, ARow, AButton, AModifiers);
    Mouse(QEvent::MouseButtonRelease, ARow, AButton, AModifiers);
  }

  QList<int> SelectedIndexes() const {
    QList<int> indexes;
    for (PvgVirtualListNode node : list.SelectedNodes())
      indexes << int(node->Index);
    // Sorting keeps the expectations independent of the order in which rows were selected.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
  }

  TvgVirtualListBox list;
  int inits = 0;
  int fills = 0;
  // The node is kept as the event gave it, null for an item that showed no row before.
  QList<QPair<TvgVirtualListBoxItem *, PvgVirtualListNode>> finals;
  QList<int> changes;
};

TEST_F(ListFixture, TenThousandRowsNeedOnlyTheItemsOfOneScreen) {
  AddRows(10000);
  EXPECT_DOUBLE_EQ(list.ContentHeight(), 10000.0 * kRow);
  // The range ends one screen before the content: 600000 - 600 = 599400, which puts row 9990 at
  // the top.
  EXPECT_EQ(list.verticalScrollBar()->maximum(), 10000 * kRow - 600);
  // The step is no multiple of the row height, so stops fall inside rows: 4999 is 19 into row 83,
  // and the screen there reaches into row 93, eleven rows in all.
  for (int position = 0; position <= list.verticalScrollBar()->maximum(); position += 4999)
    ScrollTo(position);
  ScrollTo(list.verticalScrollBar()->maximum());
  EXPECT_LE(list.VirtualItemCount(), 11) << "a view of 600 shows at most 11 rows of 60";
  EXPECT_EQ(inits, list.VirtualItemCount()) << "each item is built once";
  const QList<TvgVirtualListBoxItem *> shown = Visible();
  ASSERT_EQ(shown.size(), 10) << "the last screen: rows 9990 to 9999";
  QSet<uint32_t> rows;
  for (TvgVirtualListBoxItem *item : shown) {
    rows.insert(item->Node()->Index);
    EXPECT_EQ(item->y(),
              int(list.RowTop(int(item->Node()->Index))) - list.verticalScrollBar()->value());
    EXPECT_EQ(item->width(), list.viewport()->width());
  }
  EXPECT_TRUE(rows.contains(9990) && rows.contains(9999));

  const int before = fills;
  list.UpdateVirtualItems();
  EXPECT_EQ(fills, before) << "no new pass without a change";
  // 599370 is halfway down row 9989, so the screen runs from there to the upper half of row 9999.
  // All 11 rows are filled again, also those that were visible before.
  ScrollTo(list.verticalScrollBar()->value() - 30);
  EXPECT_EQ(fills, before + 11) << "a pass fills every visible row";
}

TEST_F(ListFixture, ItemsServeOnlyTheirStyleAndHideWhenItsRowsAreGone) {
  // Rows 0-19 alternate "a" and "b"; every later row is "a".
  AddRows(200, [](int i) { return i < 20 && i % 2 ? QStringLiteral("b") : QStringLiteral("a"); });
  // Without a "b" item the loop below would pass having checked nothing.
  ASSERT_NE(list.FirstItemOf(QStringLiteral("b")), nullptr);
  // The screen now holds rows 100 to 109, all of style "a", which leaves the "b" items no row to
  // serve.
  ScrollTo(100 * kRow);
  for (TvgVirtualListBoxItem *item = list.FirstItemOf(QStringLiteral("b")); item != nullptr;
       item = item->NextCacheItem()) {
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(item->geometry(), QRect(0, 0, 0, 0));
  }
  for (TvgVirtualListBoxItem *item : Visible())
    EXPECT_EQ(item->ResourceName(), QStringLiteral("a"));
}

TEST_F(ListFixture, TheFinalEventNamesTheRowAnItemLeaves) {
  AddRows(30);
  ASSERT_EQ(finals.size(), list.VirtualItemCount()) << "new items leave no row";
  for (const auto &[item, node] : finals)
    EXPECT_EQ(node, nullptr);
  finals.clear();
  // A snapshot of which row each item shows before the scroll, to compare with the rows the final
  // events name.
  QHash<TvgVirtualListBoxItem *, PvgVirtualListNode> showing;
  for (TvgVirtualListBoxItem *item : Visible())
    showing.insert(item, item->Node());
  ScrollTo(kRow);
  ASSERT_FALSE(finals.isEmpty());
  // QHash::value gives null for an item missing from the snapshot, so one that was hidden before
  // the scroll is expected to report no row.
  for (const auto &[item, node] : finals)
    EXPECT_EQ(node, showing.value(item));
}

TEST_F(ListFixture, EventsLeftUnassignedAreSkipped) {
  list.OnInitListBoxItem = nullptr;
  list.OnInitListBoxItemData = nullptr;
  list.OnFinalListBoxItemData = nullptr;
  list.OnChange = nullptr;
  AddRows(50);
  ScrollTo(20 * kRow);
  // Row 22 is the third on this screen, at y 125. The click and the key after it each change the
  // current row, so both ways run with no change handler.
  Click(22);
  Key(Qt::Key_Down);
  EXPECT_EQ(list.NodeIndex(), 23);
}

TEST_F(ListFixture, ClearLaysOutAnewAndForgetsTheAnchor) {
  AddRows(20);
  // This moves the keyboard anchor along with the current row, so Clear has both to reset.
  list.SetNodeIndex(7);
  list.Clear();
  EXPECT_EQ(list.NodeIndex(), -1);
  EXPECT_EQ(list.KeyNodeIndex(), -1);
  EXPECT_TRUE(Visible().isEmpty());
  const int items = list.VirtualItemCount();
  // Drops what SetNodeIndex and Clear reported, so that anything found at the end comes from the
  // new rows or from Enter.
  changes.clear();
  AddRows(3);
  EXPECT_EQ(Visible().size(), 3) << "the first paint after Clear places the new rows";
  EXPECT_EQ(list.VirtualItemCount(), items) << "cached items are reused";
  Key(Qt::Key_Return);
  EXPECT_TRUE(changes.isEmpty()) << "Enter opens no row the old anchor pointed at";
}

// The owner fills a row's status marker while the item is still hidden
// (after a Clear): the marker it hid stays hidden once the row shows, and
// the one it showed stands in the shown row's bottom-right corner.
TEST_F(ListFixture, AStatusMarkerSetWhileTheItemIsHiddenShowsAsTheOwnerLastSaid) {
  QSet<int> marked{0};
  list.OnInitListBoxItemData = [&marked](TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
    // The marker is made at the item's first fill and belongs to the item as its Qt child, so
    // later fills, also those after a Clear, find it again.
    if (AItem->StatusObject() == nullptr) {
      auto *marker = new TvgRectangle(AItem);
      marker->resize(20, 20);
      AItem->SetStatusObject(marker);
    }
    if (marked.contains(int(ANode->Index)))
      AItem->ShowStatusObject();
    else
      AItem->HideStatusObject();
  };
  AddRows(2);
  // The first round unmarks row 0, whose marker was showing; the second marks row 1, whose marker
  // was hidden. Both directions of the change are thus made on hidden items.
  for (const QSet<int> &next : {QSet<int>{}, QSet<int>{1}}) {
    marked = next;
    list.Clear();
    AddRows(2);
    for (int row = 0; row < 2; ++row) {
      TvgVirtualListBoxItem *item = list.ItemOfNode(list.GetNode(row));
      ASSERT_NE(item, nullptr);
      TvgRectangle *marker = item->StatusObject();
      // A child of a hidden widget reports itself invisible whatever was asked of it, so this is
      // checked only after AddRows has laid the rows out.
      EXPECT_EQ(marker->isVisible(), next.contains(row)) << "row " << row;
      if (next.contains(row)) {
        EXPECT_EQ(marker->geometry(), QRect(item->width() - 20, item->height() - 20, 20, 20));
      }
    }
  }
}

TEST_F(ListFixture, ShiftArrowsGrowAndShrinkTheRangeInsideTheList) {
  list.MultiSelect = true;
  AddRows(10);
  // Current row and anchor both start at 5. Shift with an arrow moves only the anchor, and the
  // selection is the range between the two.
  list.SetNodeIndex(5);
  for (int i = 0; i < 3; ++i)
    Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{5, 6, 7, 8}));
  EXPECT_EQ(list.KeyNodeIndex(), 8);
  EXPECT_EQ(list.NodeIndex(), 5);
  // The anchor goes back from 8 to 7, and the row it leaves drops out of the selection.
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{5, 6, 7}));

  // From 7 the three presses lead to 8, then 9, and the third has nowhere to go.
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(list.KeyNodeIndex(), 9);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(list.KeyNodeIndex(), 9) << "no row after the last";
  EXPECT_EQ(SelectedIndexes(), (QList<int>{5, 6, 7, 8, 9}));

  list.ClearSelection();
  list.SetNodeIndex(0);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(list.KeyNodeIndex(), 0) << "no row before the first";
  EXPECT_EQ(SelectedIndexes(), (QList<int>{0}));
}

TEST_F(ListFixture, EnterReportsTheAnchorRowOnceAndArrowsMoveTheCurrentRow) {
  list.MultiSelect = true;
  AddRows(40);
  list.SetNodeIndex(3);
  // The anchor is now on row 4 while row 3 is still current, the one state in which Enter has
  // something to report.
  Key(Qt::Key_Down, Qt::ShiftModifier);
  changes.clear();
  Key(Qt::Key_Return);
  EXPECT_EQ(changes, QList<int>{4});
  Key(Qt::Key_Return);
  EXPECT_EQ(changes, QList<int>{4}) << "Enter on the current row does nothing";

  changes.clear();
  // Thirty steps from row 4 end at row 34, each one moving the selection and reporting once.
  for (int i = 0; i < 30; ++i)
    Key(Qt::Key_Down);
  EXPECT_EQ(list.NodeIndex(), 34);
  EXPECT_EQ(SelectedIndexes(), QList<int>{34});
  EXPECT_EQ(changes.size(), 30);
  // Row 34 spans 2040 to 2100, so it is wholly in view for a scroll position from 1500 to 2040.
  const int top = list.verticalScrollBar()->value();
  EXPECT_LE(top, 34 * kRow);
  EXPECT_GE(top + 600, 35 * kRow) << "the current row is scrolled into view";
}

TEST_F(ListFixture, KeysTheListDoesNotUseGoOnToTheWindow) {
  AddRows(5);
  bool accepted = true;
  Key(Qt::Key_F9, Qt::NoModifier, &accepted);
  // Qt passes an ignored key event on to the parent widget, which is how the window gets it.
  EXPECT_FALSE(accepted);
  Key(Qt::Key_Down, Qt::NoModifier, &accepted);
  EXPECT_TRUE(accepted);
}

TEST_F(ListFixture, MouseSelectionFollowsTheModifiers) {
  list.MultiSelect = true;
  AddRows(10);
  list.GetNode(6)->SelectMode = selCannotBeSelected;
  Click(2);
  // Shift selects from the row clicked before, 2, through 4; the Control clicks that follow toggle
  // single rows.
  Click(4, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{2, 3, 4}));
  Click(3, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{2, 4}));
  Click(6, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{2, 4})) << "an unselectable row stays out";
  // Puts row 3 back, so the right click on row 4 falls inside a selection of several rows.
  Click(3, Qt::LeftButton, Qt::ControlModifier);
  Click(4, Qt::RightButton);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{2, 3, 4})) << "a right click keeps a selection";
  // Row 8 is outside the selection, so here the right click replaces it.
  Click(8, Qt::RightButton);
  EXPECT_EQ(SelectedIndexes(), QList<int>{8});
}

TEST_F(ListFixture, APlainClickInsideASelectionMakesThatRowCurrentAndSaysSo) {
  list.MultiSelect = true;
  AddRows(10);
  Click(2);
  Click(4, Qt::LeftButton, Qt::ShiftModifier);
  changes.clear();
  // Press and release are sent apart, because the selection must still be whole between them.
  Mouse(QEvent::MouseButtonPress, 4, Qt::LeftButton);
  EXPECT_EQ(SelectedIndexes(), (QList<int>{2, 3, 4})) << "decided at the release";
  Mouse(QEvent::MouseButtonRelease, 4, Qt::LeftButton);
  EXPECT_EQ(SelectedIndexes(), QList<int>{4});
  EXPECT_EQ(list.NodeIndex(), 4);
  // One report shows that the Shift click had left another row current.
  EXPECT_EQ(changes, QList<int>{4});
  EXPECT_TRUE(list.ItemOfNode(list.GetNode(4))->IsSelected());
}

TEST_F(ListFixture, ADragStartsOnlyAfterAMoveOfMoreThanFiveUnits) {
  list.MultiSelect = true;
  list.AllowDrag = true;
  AddRows(10);
  int drags = 0;
  list.OnDragData = [](TvgVirtualListBoxItem *AItem) {
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-quivet-note-ids"),
                  QByteArray::number(AItem->Node()->Index));
    return data;
  };
  // Stands in for the real drag, which would wait for the user to drop. The receiver owns the data
  // and deletes it.
  list.StartDrag = [&drags](QMimeData *AData, const QPixmap &APicture) {
    ++drags;
    EXPECT_EQ(AData->data(QStringLiteral("application/x-quivet-note-ids")), "3");
    EXPECT_FALSE(APicture.isNull());
    delete AData;
  };
  Mouse(QEvent::MouseButtonPress, 3, Qt::LeftButton);
  // Neither axis exceeds 5, although the straight distance is about 7.1 and the sum is 10: the two
  // axes are judged separately.
  Mouse(QEvent::MouseMove, 3, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(drags, 0);
  // Six on one axis is enough to pass the limit.
  Mouse(QEvent::MouseMove, 3, Qt::LeftButton, Qt::NoModifier, QPoint(0, 6));
  EXPECT_EQ(drags, 1);
  Mouse(QEvent::MouseMove, 3, Qt::LeftButton, Qt::NoModifier, QPoint(0, 20));
  EXPECT_EQ(drags, 1) << "one drag per press";
}

TEST_F(ListFixture, SmallWheelTurnsAddUpToANotch) {
  AddRows(100);
  const auto wheel = [this](int ADelta) {
    QWheelEvent event(QPointF(10, 10), list.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &event);
  };
  wheel(-120);
  const int notch = list.verticalScrollBar()->value();
  EXPECT_EQ(notch, int(list.SmallChange()) * TvgVirtualListBox::WheelRows);
  // Eight turns of 15 make 120, one full notch. Rounding each turn by itself would lose the
  // remainders.
  for (int i = 0; i < 8; ++i)
    wheel(-15);
  EXPECT_EQ(list.verticalScrollBar()->value(), 2 * notch);
}

TEST_F(ListFixture, TheCurrentRowStaysInsideTheList) {
  AddRows(5);
  // An index past the end is not clamped to the last row, 4; it leaves no row current.
  list.SetNodeIndex(99);
  EXPECT_EQ(list.NodeIndex(), -1);
  EXPECT_EQ(list.Selected(), nullptr);
  EXPECT_EQ(list.GetNode(-1), nullptr);
  // The count is one past the last valid index.
  EXPECT_EQ(list.GetVirtualItem(list.VirtualItemCount()), nullptr);
}

} // namespace
