// A category inside a category, made as a person makes it: with a category
// selected in the navigation tree, the tree's "+" makes the new one inside
// it, and the new row shows with its name box even though its parent was
// folded, on the display of a virtual X server of the test's own.
#include "navigationfixture.h"

#include "ui/controls/vg_treeview.h"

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

} // namespace
