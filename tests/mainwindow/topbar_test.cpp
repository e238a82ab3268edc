// The bookmarks bar over the account's real bookmarks list, and the text
// file loader.
#include "mainwindow_fixture.h"

#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_category.h"

#include <QFile>
#include <QMimeData>
#include <QStringEncoder>
#include <QTest>

namespace {

// Tests the bookmarks bar in a real window, and the loader of text files. The bar tests fill the
// bookmarks list through the fixture, open the window, mostly set a bar width, and compare the
// buttons with the list. The helpers of TopBarTest read fWindow, so OpenWindow has to come first.
// Captions gives what the bar displays and Stored what the list holds, so a change can be checked
// on both sides. The loader test needs only a temporary folder.
QStringList Captions(const TMainForm_TopBarBookMark &ABar) {
  QStringList captions;
  for (TBookmarkButton *button : ABar.Buttons())
    captions << button->text();
  return captions;
}

QStringList Stored(TQVBaseBookMarks &AMarks) {
  QStringList ids;
  for (int32_t i = 0; i < AMarks.BookMarkCount(); ++i)
    ids << QString::number(AMarks.GetBookMark(i)->BookMarkID);
  return ids;
}

} // namespace

class TopBarTest : public MainWindowTest {
protected:
  TMainForm_TopBarBookMark &Bar() {
    return *static_cast<TMainForm_TopBarBookMark *>(fWindow->UIMainData().BookmarkCtrl);
  }
  QWidget *BarWidget() { return fWindow->Control(QStringLiteral("rtBookmarks")); }
  void SetBarWidth(int AWidth) {
    QWidget *bar = BarWidget();
    // The fixed width keeps the window's layout from changing the size again. The layout's events
    // run first, then the bar places its buttons for the new width.
    bar->setFixedWidth(AWidth);
    bar->resize(AWidth, bar->height());
    QCoreApplication::processEvents();
    Bar().RelayoutBookmarks();
  }
};

TEST_F(TopBarTest, ButtonsFollowTheListInOrderAndFitTheBar) {
  PRT_Note a = MakeNote(nullptr, QStringLiteral("周报"));
  PRT_Category work = MakeCategory(QStringLiteral("工作"));
  PRT_Note b = MakeNote(nullptr, QStringLiteral("读书笔记"));
  TQVBaseBookMarks &marks = *fUser.Bookmarks();
  // The first argument is the bookmark to pin after; null puts the new one at the front.
  PQVBookMark first = marks.AddNoteBookMark(nullptr, a);
  PQVBookMark second = marks.AddCategoryBookMark(first, work);
  marks.AddNoteBookMark(second, b);
  OpenWindow();
  SetBarWidth(600);
  EXPECT_EQ(Captions(Bar()), (QStringList{"周报", "工作", "读书笔记"}));
  const auto &buttons = Bar().Buttons();
  EXPECT_EQ(buttons[0]->x(), 2);
  // QRect::right() is the last pixel inside the button, hence the + 1. A button at x 2 that is 50
  // wide has right() 51, so the next one starts at 57.
  EXPECT_EQ(buttons[1]->x(), buttons[0]->geometry().right() + 1 + 5) << "5 px apart";
  EXPECT_EQ(buttons[1]->width() - buttons[0]->width(), 20) << "same text width, + icon";
  EXPECT_FALSE(fWindow->Control(QStringLiteral("btnBookmarkMore"))->isVisible());

  // A relayout after a change is the same as a fresh bar.
  marks.AddNoteBookMark(nullptr, MakeNote(nullptr, QStringLiteral("新的")));
  // Nothing asks for a relayout before this read, so the bar has to follow the change of the list
  // by itself.
  const QStringList after = Captions(Bar());
  EXPECT_EQ(after.first(), QStringLiteral("新的"));
  // The bookmarks belong to fUser and outlive the window, so the second window is built from the
  // same list.
  delete fWindow.data();
  OpenWindow();
  SetBarWidth(600);
  EXPECT_EQ(Captions(Bar()), after);
}

TEST_F(TopBarTest, WidthIsCappedAndCutAtTheEnd) {
  PRT_Note longNote = MakeNote(nullptr, QString(80, QLatin1Char('W')));
  fUser.Bookmarks()->AddNoteBookMark(nullptr, longNote);
  OpenWindow();
  SetBarWidth(600);
  PQVBookMark mark = fUser.Bookmarks()->GetBookMark(0);
  // The second argument is the x at which the button would start. At 2 there is ample room, so
  // only the cap of 200 limits the long title.
  EXPECT_EQ(Bar().BookmarkButtonWidth(mark, 2), 200);
  EXPECT_EQ(Bar().BookmarkButtonWidth(mark, 500), 600 - 500 - 2) << "cut to what is left";
  // 600 - 576 - 2 leaves 22 px, so the button gets no width at all.
  EXPECT_EQ(Bar().BookmarkButtonWidth(mark, 576), 0) << "less than 25 px left";
  EXPECT_EQ(Bar().Buttons().front()->width(), 200);
}

TEST_F(TopBarTest, OverflowMenuOffersExactlyTheBookmarksWithoutAButton) {
  TQVBaseBookMarks &marks = *fUser.Bookmarks();
  PQVBookMark last = nullptr;
  for (int i = 0; i < 8; ++i)
    last = marks.AddNoteBookMark(last, MakeNote(nullptr, QStringLiteral("笔记 %1").arg(i)));
  OpenWindow();
  // The width has to be narrow enough to leave some of the eight out and wide enough for at least
  // one; the two asserts below check both.
  SetBarWidth(260);
  const int shown = int(Bar().Buttons().size());
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, 8);
  EXPECT_TRUE(fWindow->Control(QStringLiteral("btnBookmarkMore"))->isVisibleTo(fWindow));
  const std::vector<PQVBookMark> rest = Bar().OverflowBookmarks();
  ASSERT_EQ(int(rest.size()), 8 - shown);
  // The buttons take the front of the list, so with 3 shown the rest would be 5 bookmarks starting
  // at index 3.
  EXPECT_EQ(rest.front(), marks.GetBookMark(shown)) << "in list order";
  QTest::mouseClick(fWindow->Control(QStringLiteral("btnBookmarkMore")), Qt::LeftButton);
  QStringList offered;
  for (TvgMenuPopup *popup : TvgMenuPopup::OpenPopups())
    for (QWidget *child : popup->findChildren<QWidget *>())
      if (auto *row = dynamic_cast<TvgBitmapMenuButton *>(child)) // no meta-object of its own
        offered << row->Text;
  EXPECT_EQ(offered.size(), 8 - shown) << "its click opens the menu of the rest";
  SetBarWidth(900);
  EXPECT_TRUE(Bar().OverflowBookmarks().empty());
  EXPECT_FALSE(fWindow->Control(QStringLiteral("btnBookmarkMore"))->isVisibleTo(fWindow));
}

// 书签 hides the bar and shows it again, whatever kind of button the theme
// made of it.
TEST_F(TopBarTest, TheBookmarkButtonTogglesTheBar) {
  OpenWindow();
  QWidget *bar = fWindow->Control(QStringLiteral("BookmarksLayout"));
  QWidget *toggle = fWindow->Control(QStringLiteral("btnShowBookmark"));
  // Both lookups are checked before use, as the lines below dereference them.
  ASSERT_TRUE(bar && toggle);
  ASSERT_TRUE(bar->isVisibleTo(fWindow));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(bar->isVisibleTo(fWindow));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(bar->isVisibleTo(fWindow));
}

// The last 15 px of a bar button delete its bookmark (stored at once);
// anywhere else it opens.
TEST_F(TopBarTest, ClickOpensAndTheDeleteMarkDeletes) {
  PRT_Category work = MakeCategory(QStringLiteral("工作"));
  PRT_Note note = MakeNote(work, QStringLiteral("计划"));
  TQVBaseBookMarks &marks = *fUser.Bookmarks();
  marks.AddCategoryBookMark(nullptr, work);
  marks.AddNoteBookMark(marks.GetBookMark(0), note);
  OpenWindow();
  SetBarWidth(600);
  TQVUIMain_Category *tree = fWindow->UIMain()->Category();
  TBookmarkButton *category = Bar().Buttons()[0];
  // The point is in the button's own coordinates, well left of the delete strip.
  Bar().BookmarkButtonClick(category, QPoint(10, 10));
  EXPECT_EQ(tree->FocusUICategory(), tree->FindCategoryUINode(work)) << "the category is focused";
  Bar().BookmarkButtonClick(Bar().Buttons()[1], QPoint(10, 10));
  EXPECT_EQ(tree->FocusUICategory(), tree->GetUIAllNotesRoot()) << "a note opens in all notes";

  TBookmarkButton *noteButton = Bar().Buttons()[1];
  // The position is read before the delete, while this button still stands first.
  const int x = category->x();
  // 5 px from the right edge lies inside the strip: on a button 80 wide this is x 75, and the
  // strip starts at 65.
  Bar().BookmarkButtonClick(category, QPoint(category->width() - 5, 10));
  EXPECT_EQ(marks.BookMarkCount(), 1);
  EXPECT_EQ(Captions(Bar()), QStringList{QStringLiteral("计划")});
  // noteButton was taken before the delete, so the bar has to keep that button object and move it,
  // not make a new one.
  EXPECT_EQ(noteButton->x(), x) << "the next button moved into the gap";
  EXPECT_EQ(Stored(marks), QStringList{QString::number(note->BaseObj.ObjMemID)});
}

TEST_F(TopBarTest, ABookmarkWhoseNoteIsGoneDoesNothing) {
  PRT_Note note = MakeNote(nullptr, QStringLiteral("gone"));
  fUser.Bookmarks()->AddNoteBookMark(nullptr, note);
  OpenWindow();
  SetBarWidth(600);
  PQVBookMark mark = fUser.Bookmarks()->GetBookMark(0);
  TQVUIMain_Category *tree = fWindow->UIMain()->Category();
  PCategoryTreeUIVirtualNode focus = tree->FocusUICategory();
  // The change is made in the list's own entry, to an id that no note in this small store is
  // expected to have.
  mark->BookMarkID = 999999;
  Bar().OpenBookmark(mark);
  EXPECT_EQ(tree->FocusUICategory(), focus);
}

// A pinned category deleted from the tree has no item to select: its
// bookmark leaves the focus, and so the list, where they were.
TEST_F(TopBarTest, ABookmarkWhoseCategoryWasDeletedDoesNothing) {
  PRT_Category work = MakeCategory(QStringLiteral("工作"));
  MakeNote(work, QStringLiteral("计划"));
  fUser.Bookmarks()->AddCategoryBookMark(nullptr, work);
  OpenWindow();
  SetBarWidth(600);
  TQVUIMain_Category *tree = fWindow->UIMain()->Category();
  Categories().DeleteCategory(work);
  tree->UpdateUICategoryTree();
  // The focus is read after the tree is rebuilt, so that a move caused by the deletion itself is
  // not blamed on the click.
  PCategoryTreeUIVirtualNode focus = tree->FocusUICategory();
  // If the deleted category's node still had the focus, an unchanged focus would prove nothing.
  ASSERT_NE(focus, tree->FindCategoryUINode(work));
  Bar().BookmarkButtonClick(Bar().Buttons()[0], QPoint(10, 10));
  EXPECT_EQ(tree->FocusUICategory(), focus);
}

TEST_F(TopBarTest, DropsPinAfterTheButtonLeftOfThePoint) {
  PRT_Note a = MakeNote(nullptr, QStringLiteral("A"));
  PRT_Note b = MakeNote(nullptr, QStringLiteral("B"));
  PRT_Note c = MakeNote(nullptr, QStringLiteral("C"));
  PRT_Note d = MakeNote(nullptr, QStringLiteral("D"));
  PRT_Note e = MakeNote(nullptr, QStringLiteral("E"));
  TQVBaseBookMarks &marks = *fUser.Bookmarks();
  // The inner call pins A first and returns its bookmark, after which B is pinned.
  marks.AddNoteBookMark(marks.AddNoteBookMark(nullptr, a), b);
  OpenWindow();
  SetBarWidth(600);
  // Stands in for a drag of notes: the ids travel as decimal text joined by commas, and AX is the
  // drop point along the bar.
  const auto drop = [&](const QByteArray &AIds, int AX) {
    QMimeData data;
    data.setData(QLatin1String(TMainForm_CategoryCtrl::NoteIdsMimeType), AIds);
    return Bar().BookmarkDragDrop(&data, AX);
  };
  const auto id = [](PRT_Note ANote) { return QByteArray::number(ANote->BaseObj.ObjMemID); };
  // The first button starts at x 2, so a drop at 1 has no button to its left.
  EXPECT_TRUE(drop(id(c), 1));
  EXPECT_EQ(Captions(Bar()), (QStringList{"C", "A", "B"})) << "left of all: first";
  // This point lies in the 5 px gap behind A, which runs from right() + 1 to right() + 5.
  const int afterA = Bar().Buttons()[1]->geometry().right() + 3;
  EXPECT_TRUE(drop(id(d) + ',' + id(e), afterA));
  EXPECT_EQ(Captions(Bar()), (QStringList{"C", "A", "D", "E", "B"})) << "several, in order";
  // A drop at the far right would put A last if pinned notes were moved.
  drop(id(a), 590);
  EXPECT_EQ(Captions(Bar()), (QStringList{"C", "A", "D", "E", "B"})) << "already pinned: unchanged";
  EXPECT_FALSE(drop("424242", 10)) << "no such note";
  QMimeData text;
  text.setText(QStringLiteral("text"));
  EXPECT_FALSE(Bar().BookmarkDragDrop(&text, 10));
  QMimeData treeItem;
  treeItem.setData(QLatin1String(TvgTreeView::ItemMimeType), QByteArray("1"));
  EXPECT_FALSE(Bar().BookmarkDragDrop(&treeItem, 10)) << "no item is being dragged";
  // Two bookmarks from the start, one from the first drop and two from the second; the refused
  // drops added none.
  EXPECT_EQ(marks.BookMarkCount(), 5);
}

TEST(LoadTextFile, ReadsUtf8WithOrWithoutMarkAndTheChineseCodePage) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("text"));
  const QString text = QStringLiteral("模板 %date% — note");
  QStringEncoder gb("GB18030");
  ASSERT_TRUE(gb.isValid());
  struct Case {
    const char *Name;
    QByteArray Bytes;
    QString Expected;
  };
  // The GB18030 bytes of this text are not valid UTF-8, which is what tells them apart from the
  // plain case. In the last case the mark settles the encoding: C3 needs a continuation byte and
  // 28 is not one, so the result is empty and the Chinese code page is not tried.
  const Case cases[] = {
      {"bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text},
      {"plain", text.toUtf8(), text},
      {"gbk", QByteArray(gb.encode(text)), text},
      {"empty", QByteArray(), QString()},
      {"bom-only", QByteArray("\xEF\xBB\xBF"), QString()},
      {"bom-then-broken", QByteArray("\xEF\xBB\xBF\xC3\x28"), QString()},
  };
  for (const Case &c : cases) {
    QFile file(dir + u'/' + QLatin1String(c.Name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.Bytes);
    // Closing flushes the buffered bytes to disk before the loader opens the file.
    file.close();
    EXPECT_EQ(LoadTextFile(file.fileName()), c.Expected) << c.Name;
  }
  // A missing file gives the same result as an empty one, so a caller cannot tell them apart by
  // the text.
  EXPECT_EQ(LoadTextFile(dir + QStringLiteral("/missing")), QString());
}
