// The navigation tree control on its own: item ownership, the shown rows,
// section headers and the inline edit.
#include "ui/controls/vg_treeview.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Appends to AParent, or to the top level when it is null. The new item belongs to the tree from
// then on, so callers do not free it. It starts expanded, so that children added later are shown.
TvgTreeViewItem *Add(TvgTreeView &ATree, TvgTreeViewItem *AParent, const char *AText) {
  auto *item = new TvgTreeViewItem;
  item->SetText(QString::fromUtf8(AText));
  item->SetIsExpanded(true);
  AParent ? AParent->AddObject(item) : ATree.AddObject(item);
  return item;
}

// Lists the texts in row order, parents before their children. Children of a folded item are
// missing, which lets the tests see the folding.
QStringList Shown(const TvgTreeView &ATree) {
  QStringList out;
  for (TvgTreeViewItem *item : ATree.ShownItems())
    out << item->Text();
  return out;
}

// Sends the press to the viewport at the middle of the row. sendEvent returns after the event has
// been handled, so the outcome can be checked at once. AItem must be a shown row, as its rectangle
// gives the position.
void Press(TvgTreeView &ATree, TvgTreeViewItem *AItem) {
  const QPoint at = ATree.ItemRect(AItem).center().toPoint();
  QMouseEvent press(QEvent::MouseButtonPress, at, ATree.viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATree.viewport(), &press);
}

TEST(TreeView, ItemsMoveAndGoWithTheirChildrenKeepingTheTreeConsistent) {
  TvgTreeView tree;
  tree.resize(200, 400);
  TvgTreeViewItem *header = Add(tree, nullptr, "header");
  TvgTreeViewItem *a = Add(tree, header, "a");
  TvgTreeViewItem *b = Add(tree, header, "b");
  // A QPointer, because this item is freed along with its parent further down and must then read
  // as null.
  QPointer<TvgTreeViewItem> a1 = Add(tree, a, "a1");
  EXPECT_EQ(Shown(tree), QStringList({"header", "a", "a1", "b"}));
  EXPECT_EQ(a1->Level(), 2);
  EXPECT_EQ(header->ParentItem(), nullptr) << "the top level has no parent item";

  int changes = 0;
  tree.OnChange = [&](TvgTreeViewItem *) { ++changes; };
  tree.SetSelected(a1);
  // AddObject on an item that already has a parent moves it; it does not have to be removed first.
  b->AddObject(a1); // a move inside the tree keeps the selection
  EXPECT_EQ(tree.Selected(), a1.data());
  EXPECT_EQ(Shown(tree), QStringList({"header", "a", "b", "a1"}));
  // The child moves along with its parent: "a1" stays right below "b".
  b->SetIndex(0);
  EXPECT_EQ(Shown(tree), QStringList({"header", "b", "a1", "a"}));
  a->SetIsExpanded(false);
  b->SetIsExpanded(false);
  EXPECT_EQ(Shown(tree), QStringList({"header", "b", "a"}));

  delete b; // its child and the selection go with it
  EXPECT_TRUE(a1.isNull());
  EXPECT_EQ(tree.Selected(), nullptr);
  // Only the SetSelected call counted. Moving, folding and even deleting the selected item do not
  // call OnChange, so an owner gets no notice of a selection lost this way.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Shown(tree), QStringList({"header", "a"}));
}

TEST(TreeView, AHeaderPressTogglesAndAnItemPressSelects) {
  TvgTreeView tree;
  tree.resize(200, 400);
  TvgTreeViewItem *header = Add(tree, nullptr, "header");
  TvgTreeViewItem *item = Add(tree, header, "item");
  // Refuses the top level, so a press on the header has just its folding effect and leaves the
  // selection alone.
  tree.OnCanSelect = [](TvgTreeViewItem *AItem) { return AItem->Level() > 0; };
  tree.show();
  Press(tree, item);
  EXPECT_EQ(tree.Selected(), item);
  Press(tree, header);
  EXPECT_EQ(tree.Selected(), item);
  EXPECT_FALSE(header->IsExpanded());
  EXPECT_EQ(Shown(tree), QStringList({"header"}));
}

// Pixels of the row of AItem left of its icon that differ from the tree's
// background.
int MarkInk(TvgTreeView &ATree, TvgTreeViewItem *AItem) {
  const QImage shown = ATree.viewport()->grab().toImage();
  const QRect row = ATree.ItemRect(AItem).toRect();
  // The background is sampled at the bottom right corner, which the few rows of a 400 high tree
  // leave empty.
  const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
  int ink = 0;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = 0; x < 18 * AItem->Level(); ++x)
      ink += shown.pixel(x, y) != background;
  return ink;
}

// An item with items shows a mark whether they are folded away or shown,
// and the mark changes with the folding; an item without items shows none.
TEST(TreeView, AnItemWithItemsShowsAFoldMarkFoldedOrOpen) {
  TvgTreeView tree;
  tree.resize(200, 400);
  TvgTreeViewItem *header = Add(tree, nullptr, "header");
  // Unlike Add, this leaves the item in its initial folded state, which is why "child" is missing
  // from the rows below.
  const auto imageItem = [&](TvgTreeViewItem *AParent, const char *AText) {
    auto *item = new TvgImageTreeItem;
    item->SetText(QString::fromUtf8(AText));
    item->SetHeight(25);
    item->Padding.setLeft(-18); // as the navigation tree's items
    AParent->AddObject(item);
    return item;
  };
  TvgTreeViewItem *parent = imageItem(header, "parent");
  imageItem(parent, "child");
  TvgTreeViewItem *leaf = imageItem(header, "leaf");
  tree.show();
  ASSERT_EQ(Shown(tree), QStringList({"header", "parent", "leaf"}));
  EXPECT_EQ(MarkInk(tree, leaf), 0);
  const QImage folded = tree.viewport()->grab().toImage();
  EXPECT_GT(MarkInk(tree, parent), 0) << "a folded item with items";
  parent->SetIsExpanded(true);
  EXPECT_GT(MarkInk(tree, parent), 0) << "an open item with items";
  // Just the 18 wide strip of the parent's own row is compared. The child row that appears below
  // it would otherwise make the pictures differ even with an unchanged mark.
  const QRect mark(0, tree.ItemRect(parent).toRect().top(), 18, 25);
  EXPECT_NE(tree.viewport()->grab().toImage().copy(mark), folded.copy(mark))
      << "the mark tells folded from open";
}

TEST(TreeView, InlineEditAsksItsOwnerAndEscKeepsTheText) {
  TvgTreeView tree;
  tree.resize(200, 400);
  TvgTreeViewItem *item = Add(tree, nullptr, "old");
  TvgTreeViewItem *locked = Add(tree, nullptr, "locked");
  locked->CanEdit = false;
  QStringList asked;
  // The owner may change the new text as well as refuse it. The entry is recorded before trimming,
  // hence "old-> new " in the list although "new" is stored.
  tree.OnTextChange = [&](TvgTreeViewItem *, const QString &AOld, QString &ANew, bool &AAllow) {
    asked << AOld + QStringLiteral("->") + ANew;
    ANew = ANew.trimmed();
    AAllow = !ANew.isEmpty();
  };
  tree.show();

  tree.SetSelected(locked);
  tree.EnterEditMode();
  EXPECT_FALSE(tree.IsEditMode()) << "an item that cannot be edited opens no box";

  tree.SetSelected(item);
  tree.EnterEditMode();
  ASSERT_TRUE(tree.IsEditMode());
  EXPECT_EQ(tree.EditBox()->maxLength(), tree.ItemTextMaxLength);
  tree.EditBox()->setText(QStringLiteral(" new "));
  // Stands for the Enter key: the edit ends and the trimmed text is taken.
  emit tree.EditBox()->returnPressed();
  EXPECT_FALSE(tree.IsEditMode());
  EXPECT_EQ(item->Text(), QStringLiteral("new"));

  tree.EnterEditMode();
  tree.EditBox()->setText(QStringLiteral("typed"));
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Esc drops the typed text without asking the owner; the list at the end has no entry for
  // "typed".
  QApplication::sendEvent(tree.EditBox(), &esc);
  EXPECT_EQ(item->Text(), QStringLiteral("new"));

  tree.EnterEditMode();
  tree.EditBox()->setText(QStringLiteral("   "));
  // Leaving the edit by code commits like Enter does. Three spaces trim to nothing, so the owner
  // refuses and the old text stays.
  tree.LeaveEditMode();
  EXPECT_EQ(item->Text(), QStringLiteral("new")) << "the owner refused";
  EXPECT_EQ(asked, QStringList({"old-> new ", "new->   "})) << "asked once per edit";
  QApplication::processEvents(); // the closed boxes go
}

} // namespace
