// Categories made as a person makes them, with the navigation tree's "+"
// and its name box, on the display of a virtual X server of the test's
// own: with a category selected, the new one is made inside it and its row
// shows with the name box even though its parent was folded; a new
// category takes the place of the name typed into its box; a click on the
// selected category's fold mark folds and unfolds it, and never opens its
// name box.
#include "navigationfixture.h"

#include "ui/controls/vg_treeview.h"

#include <algorithm>

namespace {

class SubcategoryEndToEnd : public NavigationEndToEnd {};

TEST_F(SubcategoryEndToEnd, ThePlusOnAFoldedCategoryShowsTheNewChildsNameBox) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  TvgTreeViewItem *alpha = Tree()->Selected();
  ASSERT_FALSE(alpha->IsExpanded()) << "a new category starts folded";

  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Beta")));
  EXPECT_EQ(Tree()->Selected()->ParentItem(), alpha) << "Beta is made inside Alpha";
  const QColor background = SelectedRow().pixelColor(2, 2);
  int ink = 0;
  const bool shown = HoldsFor(
      [&] {
        const QImage row = SelectedRow();
        ink = row.isNull() ? 0 : CountPixels(row, [&](QColor AColor) {
          return std::abs(AColor.red() - background.red()) +
                     std::abs(AColor.green() - background.green()) +
                     std::abs(AColor.blue() - background.blue()) >
                 60;
        });
        return ink > 10;
      },
      std::chrono::milliseconds(500), kWait);
  KeepScreen(QStringLiteral("subcategory-new"));
  EXPECT_TRUE(shown) << "Beta's row shows " << ink << " pixels of text";
}

class CategoryFoldMarkEndToEnd : public NavigationEndToEnd {};

TEST_F(CategoryFoldMarkEndToEnd, AClickOnTheSelectedCategorysFoldMarkFoldsItWithoutANameBox) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  TvgTreeViewItem *alpha = Tree()->Selected();
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Beta")));
  TvgTreeViewItem *beta = Tree()->Selected();
  ASSERT_TRUE(alpha->IsExpanded()) << "Alpha shows its new child";
  // Alpha selected by a click on its name, as a person selects it.
  ASSERT_TRUE(ClickOnScreen(Tree()->viewport(), Tree()->ItemRect(alpha).center().toPoint()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return Tree()->Selected() == alpha; }, kWait));
  PointerAway();
  // The fold mark's place left of Alpha's icon, in the middle of its row.
  const QRectF row = Tree()->ItemRect(alpha);
  std::vector<int> onMark;
  for (int x = 0; x < int(row.width()); ++x)
    if (Tree()->IsOnFoldMark(alpha, QPointF(x, row.center().y())))
      onMark.push_back(x);
  ASSERT_FALSE(onMark.empty()) << "Alpha shows a fold mark";
  const QPoint mark(onMark[onMark.size() / 2], int(row.center().y()));

  for (const bool unfolded : {false, true}) {
    SCOPED_TRACE(unfolded ? "a second click unfolds" : "a click folds");
    ASSERT_TRUE(ClickOnScreen(Tree()->viewport(), mark));
    PointerAway();
    // Longer than the wait before a click on the selected item renames it.
    EXPECT_TRUE(HoldsFor(
        [&] {
          const std::vector<TvgTreeViewItem *> shown = Tree()->ShownItems();
          const bool betaShown = std::find(shown.begin(), shown.end(), beta) != shown.end();
          return alpha->IsExpanded() == unfolded && betaShown == unfolded && !NameBoxShown() &&
                 Tree()->Selected() == alpha;
        },
        std::chrono::seconds(1), kWait))
        << "Alpha " << (alpha->IsExpanded() ? "unfolded" : "folded") << ", its name box "
        << (NameBoxShown() ? "open" : "closed");
    KeepScreen(unfolded ? QStringLiteral("fold-mark-unfolded")
                        : QStringLiteral("fold-mark-folded"));
  }
}

class CategoryOrderEndToEnd : public NavigationEndToEnd {
protected:
  double RowTop(const QString &ACaption) const {
    TvgTreeViewItem *item = TreeItem(ACaption);
    return item ? Tree()->ItemRect(item).top() : -1;
  }
};

// Each new category starts as "分类" and is named in its box, Alpha first,
// then Beta: after the tree's next rebuild (a new note) they stand in the
// order of their names.
TEST_F(CategoryOrderEndToEnd, NamedCategoriesStandInTheOrderOfTheirNamesAfterARebuild) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  TvgTreeViewItem *privateRoot = TreeItem(QStringLiteral("私人笔记"));
  ASSERT_NE(privateRoot, nullptr);
  ASSERT_TRUE(ClickOnScreen(Tree()->viewport(), Tree()->ItemRect(privateRoot).center().toPoint()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return Tree()->Selected() == privateRoot; }, kWait));
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Beta")));
  ASSERT_NE(NewNoteFromToolbar(), nullptr) << "新建笔记 makes a note in Beta";

  const bool ordered = HoldsFor(
      [&] {
        const double alpha = RowTop(QStringLiteral("Alpha"));
        return alpha >= 0 && alpha < RowTop(QStringLiteral("Beta"));
      },
      std::chrono::milliseconds(500), kWait);
  KeepScreen(QStringLiteral("category-order"));
  EXPECT_TRUE(ordered) << "Alpha's row at " << RowTop(QStringLiteral("Alpha")) << ", Beta's at "
                       << RowTop(QStringLiteral("Beta"));
}

} // namespace
