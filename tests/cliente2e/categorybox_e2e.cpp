// The category box above the editor clicked on its text (not its arrow)
// with the desktop's own pointer, on a virtual X server of the test's own:
// the list of categories opens and stays open, its rows on the display,
// until the person picks one.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The near-black of a root row's name ("私人笔记").
bool IsRootText(QColor AColor) {
  return AColor.red() < 60 && AColor.green() < 60 && AColor.blue() < 60;
}

class CategoryBoxEndToEnd : public MainWindowEndToEnd {};

TEST_F(CategoryBoxEndToEnd, AClickOnTheTextOpensTheListAndItStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NE(NewNoteFromToolbar(), nullptr) << "新建笔记 opens a new note";
  auto *box = qobject_cast<QComboBox *>(Main()->Control(QStringLiteral("cmbNoteCategory")));
  ASSERT_TRUE(box && box->lineEdit());
  // The strip below the box where the list opens.
  const QRect below(0, box->height(), box->width(), 3 * box->height());
  const int before = CountPixels(DisplayOf(box, below), IsRootText);

  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  const QPoint at = box->lineEdit()->mapToGlobal(box->lineEdit()->rect().center());
  ASSERT_TRUE(desktop.ClickAt(at.x(), at.y()));

  const bool open = HoldsFor(
      [&] {
        return box->view()->isVisible() &&
               CountPixels(DisplayOf(box, below), IsRootText) > before + 20;
      },
      std::chrono::seconds(1), kWait);
  KeepScreen(QStringLiteral("categorybox-open"));
  EXPECT_TRUE(open) << "the list shows below the box and stays open";
  EXPECT_GT(box->count(), 2) << "the list offers the account's categories";
}

} // namespace
