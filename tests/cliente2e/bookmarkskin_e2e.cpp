// The bookmarks bar and the colour panel of the assembled client's main
// window, on a virtual X server of the test's own (tests/common/xvfbtest.sh),
// read where a person sees them: the root window's pixels.
//
// A category is pinned with the tree's 将分类置顶 and a note with the note
// list's 添加到快速访问; their buttons show on the bar, and 书签 hides the
// bar and shows it again.  换肤 opens the colour panel below it, which
// stays while the pointer rests on the button; with the pointer moved into
// the panel a swatch recolours the window, and once the pointer has left
// both, the panel goes at its next check.  Notes pinned until
// the bar is full bring up 更多, whose menu opens what found no room.
#include "mainwindowfixture.h"

#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainwindow/mainform_topbar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

using namespace qvplatform;

namespace {

// What the screen shows of ARect (global coordinates).
QImage OnScreen(const QRect &ARect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, ARect.x(), ARect.y(), ARect.width(), ARect.height())
      .toImage();
}
QRect GlobalRect(const QWidget *AWidget) {
  return QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
}
QColor OnScreenAt(const QWidget *AWidget, QPoint AAt) {
  return OnScreen(QRect(AWidget->mapToGlobal(AAt), QSize(1, 1))).pixelColor(0, 0);
}
bool Near(const QColor &A, const QColor &B) {
  return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) +
             std::abs(A.blue() - B.blue()) <=
         24;
}
// Pixels dark enough to be a caption's text.
int InkPixels(const QImage &AImage) {
  int ink = 0;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      ink += qGray(AImage.pixel(x, y)) < 140 ? 1 : 0;
  return ink;
}

class BookmarksAndSkinEndToEnd : public ClientEndToEnd {
protected:
  void SetUp() override {
    ClientEndToEnd::SetUp();
    SignInAsTheNotepadDoes();
    Post(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_TRUE(qvtest::waitUntil(
        [this] {
          QWidget *main = Main();
          return main && main->isVisible() && main->windowHandle() &&
                 main->windowHandle()->isExposed();
        },
        kWait));
  }

  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  QWidget *Control(const char *AName) const { return Main()->Control(QLatin1String(AName)); }
  // The bookmark buttons the bar shows, left to right.
  QList<TBookmarkButton *> BarButtons() const {
    QList<TBookmarkButton *> shown;
    for (TBookmarkButton *button : Control("rtBookmarks")->findChildren<TBookmarkButton *>())
      if (button->isVisible())
        shown << button;
    std::sort(shown.begin(), shown.end(), [](QWidget *A, QWidget *B) { return A->x() < B->x(); });
    return shown;
  }
  QStringList BarCaptions() const {
    QStringList captions;
    for (TBookmarkButton *button : BarButtons())
      captions << button->text();
    return captions;
  }
  // ACount buttons with these captions, each with its caption on the screen.
  bool BarShows(const QStringList &ACaptions) const {
    const QList<TBookmarkButton *> buttons = BarButtons();
    QStringList captions;
    for (TBookmarkButton *button : buttons) {
      if (InkPixels(OnScreen(GlobalRect(button))) < 10)
        return false;
      captions << button->text();
    }
    return captions == ACaptions;
  }
  // A person's right click on the first tree item ACaption, then the row
  // ACommand of the menu it opens.
  void TreeCommand(const QString &ACaption, const QString &ACommand) {
    TvgTreeViewItem *item = nullptr;
    for (TvgTreeViewItem *shown : Tree()->ShownItems())
      if (!item && shown->Text() == ACaption)
        item = shown;
    ASSERT_NE(item, nullptr) << ACaption.toStdString();
    PostClickAt(Tree()->viewport(), Tree()->ItemRect(item).center(), Qt::RightButton);
    ClickMenuRows({ACommand});
  }
  // A person's right click on the note list's first note, then ACommand.
  void NoteListCommand(const QString &ACommand) {
    TvgVirtualListBox *list = Main()->NoteListControl();
    TvgVirtualListBoxItem *row = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [list, &row] {
          for (int i = 0; !row && i < list->NodeCount(); ++i)
            if (list->GetNode(i)->VirtualItemType == 2)
              row = list->ItemOfNode(list->GetNode(i));
          return row && row->isVisible();
        },
        kWait));
    PostClickAt(list->viewport(), row->mapTo(list->viewport(), QPointF(row->rect().center())),
                Qt::RightButton);
    ClickMenuRows({ACommand});
  }
};

// One application object lives per process: the bar and the panel run in
// one test.
TEST_F(BookmarksAndSkinEndToEnd, PinnedItemsShowOnTheBarAndASwatchRecoloursTheWindow) {
  const QString category = QStringLiteral("默认分类");
  ASSERT_NO_FATAL_FAILURE(TreeCommand(category, QStringLiteral("将分类置顶")));
  EXPECT_TRUE(qvtest::waitUntil([&] { return BarShows({category}); }, kWait));

  // A note with a title: a file sent to the client.
  const QString file = qvtest::makeTempDir(QStringLiteral("files")) + QStringLiteral("/置顶.txt");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("a note to pin");
  }
  FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(file));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return HasNoteTitled(QStringLiteral("置顶.txt")); }, kWait));
  ASSERT_NO_FATAL_FAILURE(NoteListCommand(QStringLiteral("添加到快速访问")));
  const QStringList pinned = {QStringLiteral("置顶.txt"), category};
  EXPECT_TRUE(qvtest::waitUntil([&] { return BarShows(pinned); }, kWait));
  KeepPicture(Main(), QStringLiteral("bookmarks"));

  // 书签 hides the bar (what the screen showed there changes) and shows it
  // again.
  QWidget *bar = Control("BookmarksLayout");
  const QRect place = GlobalRect(BarButtons().first());
  const QImage shown = OnScreen(place);
  PostClick(Control("btnShowBookmark"));
  EXPECT_TRUE(
      qvtest::waitUntil([&] { return !bar->isVisible() && OnScreen(place) != shown; }, kWait))
      << "书签 hides the bar";
  PostClick(Control("btnShowBookmark"));
  EXPECT_TRUE(qvtest::waitUntil([&] { return bar->isVisible() && BarShows(pinned); }, kWait))
      << "书签 shows the bar again";

  // 换肤: the panel with its swatches, the pointer moved into it, a swatch.
  QWidget *button = Control("btnChangeSkinColor");
  QWidget *panel = Control("pnColorSkin");
  const QStringList swatches = {"rtbgpink", "rtbggreen", "rtbgblue", "rtbgTeal", "rtbgblack"};
  const auto swatchesShown = [&] {
    for (const QString &name : swatches) {
      auto *swatch = dynamic_cast<TvgQVJuiRect *>(Main()->Control(name));
      if (!swatch || !Near(OnScreenAt(swatch, swatch->rect().center()), swatch->BaseFillColor()))
        return false;
    }
    return true;
  };
  QWidget *blue = Control("rtbgblue");
  QWidget *toolbar = Control("rtTopMenu");
  const QPoint plain(4, toolbar->height() / 2);
  const QColor before = OnScreenAt(toolbar, plain);
  QCursor::setPos(button->mapToGlobal(button->rect().center()));
  PostClick(button);
  ASSERT_TRUE(qvtest::waitUntil([panel] { return panel->isVisible(); }, kWait));
  EXPECT_TRUE(HoldsFor([&] { return panel->isVisible() && swatchesShown(); },
                       std::chrono::milliseconds(2500), kWait))
      << "the panel stays past its checks while the pointer rests on 换肤";
  QCursor::setPos(blue->mapToGlobal(blue->rect().center()));
  EXPECT_TRUE(qvtest::waitUntil(swatchesShown, kWait)) << "the panel's swatches on the screen";
  KeepPicture(Main(), QStringLiteral("colour-panel"));
  PostClick(blue);
  EXPECT_TRUE(qvtest::waitUntil([&] { return OnScreenAt(toolbar, plain) != before; }, kWait))
      << "the toolbar takes the blue theme's colour";
  EXPECT_TRUE(swatchesShown()) << "the panel stays while the pointer is in it";

  QCursor::setPos(Main()->NoteListControl()->mapToGlobal(QPoint(20, 300)));
  EXPECT_TRUE(qvtest::waitUntil([&] { return !panel->isVisible() && !swatchesShown(); }, kWait))
      << "the panel goes once the pointer has left it";

  // Notes with long titles pinned until the bar is full: 更多 shows, and
  // its menu opens the bookmark that found no room, the first one pinned.
  QWidget *more = Control("btnBookmarkMore");
  const QString folder = QFileInfo(file).absolutePath();
  for (int i = 1; i <= 12 && !more->isVisible(); ++i) {
    const QString title = QStringLiteral("占满书签栏的一条很长很长很长的笔记标题之%1.txt").arg(i);
    QFile out(folder + u'/' + title);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("a long title");
    out.close();
    FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(out.fileName()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return HasNoteTitled(title); }, kWait));
    // Picked first, as a person picks a row before opening its menu: the
    // menu pins the list's current note, which a right click alone does
    // not always move.
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(title));
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(title, Qt::RightButton));
    ClickMenuRows({QStringLiteral("添加到快速访问")});
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !BarButtons().isEmpty() && BarButtons().first()->text() == title; }, kWait))
        << "the bar shows the pinned note " << title.toStdString() << "; it shows "
        << BarCaptions().join(u'|').toStdString();
  }
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return more->isVisible() && InkPixels(OnScreen(GlobalRect(more))) >= 10; }, kWait))
      << "更多 shows on the screen once the bar is full";
  for (TBookmarkButton *button : BarButtons())
    EXPECT_NE(button->text(), category) << "the first pinned item found no room on the bar";
  // A note of the bar opened first, so that the category is not the one
  // the tree shows already.
  PostClick(BarButtons().first());
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return Tree()->Selected() && Tree()->Selected()->Text() != category; }, kWait));
  PostClick(more);
  ClickMenuRows({category});
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return Tree()->Selected() && Tree()->Selected()->Text() == category; }, kWait))
      << "更多's row opens the category in the tree";
  KeepPicture(Main(), QStringLiteral("bookmarks-more"));
}

} // namespace
