// The main window's navigation tree and note list as a person meets them,
// read from the display's own pixels (the root window's image) on a
// virtual X server of the test's own, with the desktop's own pointer: the
// "+" that makes a category shows in the default theme and opens the new
// category's name box, a category's rename box starts where the
// category's text does, and a note moved to another category by the
// category box above the editor leaves the list of the category it left
// while the editor keeps it.
#include "navigationfixture.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_notelist.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace {

// Whether AColor stands out from ABackground: drawn ink, a frame or a box.
bool StandsOut(QColor AColor, QColor ABackground) {
  return std::abs(AColor.red() - ABackground.red()) +
             std::abs(AColor.green() - ABackground.green()) +
             std::abs(AColor.blue() - ABackground.blue()) >
         60;
}

// The leftmost column of AImage that holds a pixel standing out from the
// colour of its column 2 (the row's own background); -1 when none does.
int FirstInkColumn(const QImage &AImage) {
  if (AImage.width() < 3)
    return -1;
  const QColor background = AImage.pixelColor(2, AImage.height() / 2);
  for (int x = 0; x < AImage.width(); ++x)
    for (int y = 0; y < AImage.height(); ++y)
      if (StandsOut(AImage.pixelColor(x, y), background))
        return x;
  return -1;
}

// The near-black of a note list row's title.
bool IsTitleText(QColor AColor) {
  return AColor.red() < 110 && AColor.green() < 110 && AColor.blue() < 110;
}

class NewCategoryButtonEndToEnd : public NavigationEndToEnd {};

// The "+" right of the "笔记" header draws a picture of its own in the
// default theme, which ships none, and a click on it opens the name box.
TEST_F(NewCategoryButtonEndToEnd, ThePlusShowsAndAClickOnItOpensTheNameBox) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  PointerAway();
  QWidget *button = NewCategoryButton();
  ASSERT_TRUE(button && button->isVisible());
  // The header's background just left of the button.
  const QColor background =
      DisplayOf(button, QRect(-8, button->height() / 2, 1, 1)).pixelColor(0, 0);
  int ink = 0;
  const bool shown = HoldsFor(
      [&] {
        ink = CountPixels(DisplayOf(button, button->rect()),
                          [&](QColor AColor) { return StandsOut(AColor, background); });
        return ink > 10;
      },
      std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("navigation-plus"));
  EXPECT_TRUE(shown) << "the button shows " << ink << " pixels apart from the tree's background";

  ASSERT_TRUE(ClickOnScreen(button, button->rect().center()));
  EXPECT_TRUE(qvtest::waitUntil([this] { return NameBoxShown(); }, kWait))
      << "a click on the + opens the new category's name box";
  KeepScreen(QStringLiteral("navigation-plus-clicked"));
}

class CategoryRenameBoxEndToEnd : public NavigationEndToEnd {};

// F2 on a category (two levels down: under "私人笔记" under "笔记") opens
// its rename box over its own row, starting where its text starts.
TEST_F(CategoryRenameBoxEndToEnd, TheBoxStartsWhereTheCategorysTextDoes) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  int textLeft = -1;
  ASSERT_TRUE(HoldsFor(
      [&] {
        const int left = FirstInkColumn(SelectedRow());
        const bool same = left >= 0 && left == textLeft;
        textLeft = left;
        return same;
      },
      std::chrono::milliseconds(500), kWait))
      << "the category's row shows its text";

  QTest::keyClick(Tree(), Qt::Key_F2);
  ASSERT_TRUE(qvtest::waitUntil([this] { return NameBoxShown(); }, kWait)) << "F2 opens the box";
  int boxLeft = -1;
  const bool lined = HoldsFor(
      [&] {
        boxLeft = FirstInkColumn(SelectedRow());
        return std::abs(boxLeft - textLeft) <= 3;
      },
      std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("navigation-rename-box"));
  EXPECT_TRUE(lined) << "the box starts at " << boxLeft << ", the text at " << textLeft;
}

class MovedNoteListEndToEnd : public NavigationEndToEnd {
protected:
  void TearDown() override {
    fService.ClearFaults(); // releases what the test held
    NavigationEndToEnd::TearDown();
  }
  TvgVirtualListBox *List() const { return Main()->NoteListControl(); }
  bool Lists(PRT_Note ANote) const {
    TvgVirtualListBox *list = List();
    for (int i = 0; i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote &&
          static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)->Note == ANote)
        return true;
    return false;
  }
  int TitlePixels() const {
    return CountPixels(DisplayOf(List()->viewport(), List()->viewport()->rect()), IsTitleText);
  }
};

// A note of a new category moved to the default category with the box
// above the editor: the category's list no longer shows it, and the editor
// keeps the note open in its new category.  From the move on the service
// holds every request, so no sync's notice rebuilds the list in between
// (as when the service is slow or out of reach).
TEST_F(MovedNoteListEndToEnd, TheMovedNoteLeavesTheListAndStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewCategoryNamed(QStringLiteral("Alpha")));
  const PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr) << "新建笔记 opens a new note";
  ASSERT_TRUE(note->NoteCategory &&
              note->NoteCategory->RemoteInfo.CategoryName == QStringLiteral("Alpha"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return Lists(note) && TitlePixels() > 0; }, kWait))
      << "the list of Alpha shows the new note";

  const PRT_Category target = User()->LocalStore()->Categories()->DefaultPrivate();
  ASSERT_NE(target, nullptr);
  auto *box = qobject_cast<QComboBox *>(Main()->Control(QStringLiteral("cmbNoteCategory")));
  ASSERT_TRUE(box && box->lineEdit());
  fService.AddFault({{"hang", true}});
  ASSERT_TRUE(ClickOnScreen(box->lineEdit(), box->lineEdit()->rect().center()));
  int row = -1;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        row = box->findText(target->RemoteInfo.CategoryName, Qt::MatchExactly);
        return box->view()->isVisible() && row >= 0;
      },
      kWait))
      << "the box's list offers " << target->RemoteInfo.CategoryName.toStdString();
  const QRect rect = box->view()->visualRect(box->model()->index(row, 0));
  ASSERT_TRUE(ClickOnScreen(box->view()->viewport(), rect.center()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->NoteCategory == target; }, kWait))
      << "the pick moves the note";
  PointerAway();

  const bool dropped =
      HoldsFor([&] { return !Lists(note) && TitlePixels() == 0; }, std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("navigation-moved-note"));
  EXPECT_TRUE(dropped) << "the list of Alpha still shows the note (" << TitlePixels()
                       << " title pixels)";
  EXPECT_EQ(MainEditor()->Note(), note) << "the editor keeps the moved note";
  EXPECT_EQ(box->lineEdit()->text(), target->RemoteInfo.CategoryName);
}

} // namespace
