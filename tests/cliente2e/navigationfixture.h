// The fixture of the end-to-end rows that drive the main window's
// navigation tree with the desktop's own pointer on a virtual X server of
// the test's own: a click where a person clicks, a category made with the
// tree's "+" and named in its name box, and the selected row as the display
// shows it.
#pragma once

#include "mainwindowfixture.h"
#include "xdesktop.h"

#include <QLineEdit>
#include <QTest>

class NavigationEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowEndToEnd::SetUp());
    ASSERT_TRUE(fDesktop.Connect()) << "the test's X server";
  }
  QWidget *NewCategoryButton() const {
    return Main()->findChild<QWidget *>(QStringLiteral("btnNewCategory"));
  }
  // A click of the desktop's own pointer at AAt of AWidget.
  bool ClickOnScreen(QWidget *AWidget, QPoint AAt) {
    const QPoint at = AWidget->mapToGlobal(AAt);
    return fDesktop.MovePointer(at.x(), at.y()) && fDesktop.PressLeftButton(true) &&
           fDesktop.PressLeftButton(false);
  }
  // Takes the pointer off the window, so no hover look stays on what a
  // check reads.
  void PointerAway() {
    const QPoint corner = Main()->frameGeometry().bottomRight() + QPoint(20, 20);
    fDesktop.MovePointer(corner.x(), corner.y());
  }
  bool NameBoxShown() const { return Tree()->EditBox() && Tree()->EditBox()->isVisible(); }
  // A category made with the tree's "+" and named AName in its name box.
  void NewCategoryNamed(const QString &AName) {
    QWidget *button = NewCategoryButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(ClickOnScreen(button, button->rect().center()));
    ASSERT_TRUE(qvtest::waitUntil([this] { return NameBoxShown(); }, kWait))
        << "the + opens the new category's name box";
    QLineEdit *box = Tree()->EditBox();
    box->selectAll();
    QTest::keyClicks(box, AName);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          return !Tree()->IsEditMode() && Tree()->Selected() && Tree()->Selected()->Text() == AName;
        },
        kWait))
        << "the tree selects the new category " << AName.toStdString();
    PointerAway();
  }
  // What the display shows of the selected category's row.
  QImage SelectedRow() const {
    const QRect row = Tree()->ItemRect(Tree()->Selected()).toRect();
    return DisplayOf(Tree()->viewport(), row);
  }

  XDesktop fDesktop;
};
