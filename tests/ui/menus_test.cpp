// The no-focus menus: the bar opens one menu at a time, a second call
// closes an open pop-up, a press outside closes them, a row's click closes
// the whole menu before its action runs, and sub-menus open beside their
// menu or, at the right screen edge, to its left.
#include "uifixture.h"

#include "ui/controls/tvgmenus.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// The tests open pop-ups from a menu bar, directly and from menu rows, and check position, open
// state and the actions run. Presses are sent straight to a widget. PopupNoFocus and a bar
// button's Click both act as toggles, so what a call does depends on whether the menu is open at
// that moment. Open pop-ups are also kept in a list shared by the whole process, which has to be
// empty again once they are closed.
void Press(QWidget *AWidget) {
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), AWidget->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &event);
}

TEST(SubMenuPlacementTest, OpensRightOfItsMenuOrLeftAtTheScreenEdge) {
  const QRect owner(100, 50, 188, 200);
  // The right-hand place is x 100 + 188 - 12 = 276, where 188 more still fits into 1024. For the
  // second owner it would be 976 and end at 1164, so the menu goes left to 800 - 188 + 12 = 624.
  EXPECT_EQ(SubMenuPosition(owner, 30, 188, 1024), QPoint(100 + 188 - 12, 50 + 30 - 10));
  const QRect nearEdge(800, 50, 188, 200);
  EXPECT_EQ(SubMenuPosition(nearEdge, 30, 188, 1024), QPoint(800 - 188 + 12, 70));
}

// A menu anchored at the screen's foot or right edge opens whole on the
// available area; one that fits stays where it was placed.
TEST(MenuTest, AMenuOpensWholeOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize size(188, 160);
  const struct {
    const char *Name;
    QPoint At;
    // QRect's bottom and right name the last pixel inside, so the expected places add 1 before
    // taking off the menu's size.
    QPoint Expected;
  } cases[] = {{"fits", area.topLeft() + QPoint(20, 30), area.topLeft() + QPoint(20, 30)},
               {"below the foot", QPoint(area.left() + 20, area.bottom() - 10),
                QPoint(area.left() + 20, area.bottom() + 1 - size.height())},
               {"past the right edge", QPoint(area.right() - 10, area.top() + 30),
                QPoint(area.right() + 1 - size.width(), area.top() + 30)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TvgMenuPopup popup;
    popup.resize(size);
    popup.PlacementRectangle = QRect(c.At, size);
    popup.PopupNoFocus();
    EXPECT_EQ(popup.pos(), c.Expected);
    popup.ClosePopup();
  }
}

TEST(MenuTest, TheBarOpensOneMenuAtATimeAndTogglesItOff) {
  ThemeFolder themes;
  QWidget window;
  window.resize(300, 200);
  auto *bar = new TvgMenuLayout(&window);
  bar->setGeometry(0, 0, 300, 24);
  auto *file = new TvgMenuItemButton(bar);
  file->setGeometry(0, 0, 60, 24);
  auto *edit = new TvgMenuItemButton(bar);
  edit->setGeometry(60, 0, 60, 24);
  // The pop-ups are children of the window and are freed with it; the buttons only refer to them.
  file->LinkMenuPopup = new TvgMenuPopup(&window);
  edit->LinkMenuPopup = new TvgMenuPopup(&window);
  window.show();

  file->Click();
  EXPECT_TRUE(file->LinkMenuPopup->IsOpen());
  EXPECT_TRUE(file->IsLinkMenuPopupOpen());
  EXPECT_EQ(file->LinkMenuPopup->pos(), file->mapToGlobal(QPoint(0, 24))) << "under its button";
  // The two buttons share the bar as their parent, and this is how opening one menu can close the
  // other.
  edit->Click();
  EXPECT_FALSE(file->LinkMenuPopup->IsOpen()) << "the bar's other menu closed";
  EXPECT_TRUE(edit->IsLinkMenuPopupOpen());
  edit->Click();
  EXPECT_FALSE(edit->LinkMenuPopup->IsOpen());
  EXPECT_FALSE(bar->MenuIsOpen());

  TvgMenuPopup *popup = file->LinkMenuPopup;
  // From here the pop-up is used without its button, so opening, toggling and closing must work
  // without the bar.
  popup->PopupNoFocus();
  EXPECT_TRUE(popup->IsOpen());
  popup->PopupNoFocus();
  EXPECT_FALSE(popup->IsOpen()) << "a second call closes an open pop-up";

  popup->PopupNoFocus();
  Press(&window);
  EXPECT_FALSE(popup->IsOpen()) << "a press elsewhere closes it";
  // Besides the pop-up's own state, the shared list and the opening flag must be back at rest, or
  // they would mislead the next menu.
  EXPECT_TRUE(TvgMenuPopup::OpenPopups().isEmpty());
  EXPECT_FALSE(VgPopupNoFocusOpening);
}

TEST(MenuTest, ARowClosesTheWholeMenuThenRunsItsItem) {
  ThemeFolder themes;
  QWidget window;
  TvgMenuPopup popup(&window);
  // These QMenus are never shown; they only supply the actions and the structure that the rows are
  // built from.
  QMenu items;
  QAction *open = items.addAction(QStringLiteral("打开"));
  QMenu more(QStringLiteral("更多"));
  more.addAction(QStringLiteral("导出"));
  more.addSeparator();
  QAction *print = more.addAction(QStringLiteral("打印"));
  // addMenu returns the action that stands for the sub-menu, and through it the row finds the
  // entries to show.
  QAction *moreItem = items.addMenu(&more);
  int opened = 0;
  int printed = 0;
  QObject::connect(open, &QAction::triggered, [&] { ++opened; });
  QObject::connect(print, &QAction::triggered, [&] { ++printed; });

  auto *openRow = new TvgBitmapMenuButton(&popup);
  openRow->MenuItem = open;
  auto *moreRow = new TvgBitmapMenuButton(&popup);
  moreRow->MenuItem = moreItem;
  moreRow->BitmapResource = QStringLiteral("bmpWindow_Menu");
  moreRow->move(0, 30);
  popup.PlacementRectangle = QRect(100, 100, 188, 80);
  popup.PopupNoFocus();

  // The sub-menu is asked for by this call, so its pointer is taken only afterwards and checked
  // before use.
  moreRow->ShowSubMenuItems();
  TvgMenuPopup *sub = moreRow->SubMenuPopup();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->IsOpen());
  EXPECT_EQ(popup.CurrentPopupSubMenu(), sub);
  // The sum is 64: margins of 6 and 9, two rows of 24 and a separator of 1.
  EXPECT_EQ(sub->height(), 6 + 24 + 1 + 24 + 9) << "two rows, a separator and the margins";
  EXPECT_EQ(sub->width(), 188);

  QList<TvgBitmapMenuButton *> rows;
  // The cast leaves out children that are not rows, such as the separator. Children come in the
  // order they were added, so the last one is the print row.
  for (QObject *child : sub->children())
    if (auto *row = dynamic_cast<TvgBitmapMenuButton *>(child))
      rows.append(row);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.back()->Text, QStringLiteral("打印"));
  EXPECT_EQ(rows.back()->y(), 6 + 24 + 1) << "rows follow the separator";
  rows.back()->Click();
  EXPECT_EQ(printed, 1);
  EXPECT_FALSE(popup.IsOpen()) << "the outermost menu closed";
  EXPECT_FALSE(sub->IsOpen());

  // The click has closed the menu, so this call opens it again instead of closing it.
  popup.PopupNoFocus();
  openRow->Click();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(popup.IsOpen());
  EXPECT_FALSE(popup.grab().isNull());
}

} // namespace
