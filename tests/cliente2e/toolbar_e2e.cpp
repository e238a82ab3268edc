// The assembled client's desk toolbar on a virtual X server of the test's
// own (tests/common/xvfbtest.sh), driven with the server's own pointer
// (XTest) and read where a person sees it: the root window's pixels.
//
// Dragged by its logo to the top edge and left with the pointer away, the
// bar folds; it unfolds when the pointer comes into the watch zone around
// the strip (a few rows below the edge, or just beside the strip), and
// stays folded for a pointer just outside the zone.
//
// Its 搜索 button opens the search pop-up with the box ready for the
// keyboard: what is typed lands in the box.
//
// Its 最近 button opens the recent notes, which a click outside the pop-up,
// on the bare desktop, closes.  An entry's ↗ opens its note in the main
// window, whose note list then makes that note's row the current one.
#include "clientfixture.h"
#include "notelistfixture.h"
#include "xdesktop.h"

#include "ui/desktools/floatbar_notelist.h"
#include "ui/desktools/floatbar_search.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

namespace {

constexpr auto kReaction = std::chrono::seconds(15);
// Longer than the unfold would take (the 250 ms pointer check of a polled
// bar plus its 50 ms unfold, with room for a loaded machine).
constexpr auto kStaysFolded = std::chrono::milliseconds(1200);

QImage ScreenRect(const QRect &ARect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, ARect.x(), ARect.y(), ARect.width(), ARect.height())
      .toImage();
}

// Keeps the screen in the folder $QVTEST_SHOTS when it is set (for a
// person to look at; nothing is compared).
void KeepScreen(const QString &AName) {
  const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
  if (!folder.isEmpty())
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + AName +
                                                         QStringLiteral(".png"));
}

// Whether most pixels of the two pictures of one rectangle differ.
bool MostlyDiffer(const QImage &A, const QImage &B) {
  if (A.size() != B.size() || A.isNull())
    return false;
  int differ = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      differ += A.pixel(x, y) != B.pixel(x, y) ? 1 : 0;
  return differ * 2 > A.width() * A.height();
}

// A click of ADesktop's pointer on the button AName of ABar, unfolded
// first when it has folded at the screen's top.
void ClickBarButton(XDesktop &ADesktop, TfrmFloatingToolbar *ABar, const char *AName) {
  ASSERT_TRUE(ADesktop.MovePointer(ABar->x() + 20, 0));
  ASSERT_TRUE(qvtest::waitUntil([ABar] { return ABar->height() > 3; }, kReaction));
  QWidget *button = ABar->Button(QLatin1String(AName));
  ASSERT_NE(button, nullptr);
  const QPoint at = button->mapToGlobal(button->rect().center());
  ASSERT_TRUE(ADesktop.ClickAt(at.x(), at.y()));
}

class DeskToolbarEndToEnd : public ClientEndToEnd {
protected:
  void SetUp() override {
    ClientEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    SignInAsTheNotepadDoes();
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(DeskToolbar()); }, kWait))
        << "the desk toolbar shows after the sign-in";
  }

  // Rows of the bar's picture whether it sits at the top 3 it is dropped at
  // or at the top -6 of an unfolded bar; none of them while it is folded.
  QRect BarRows() const {
    const QRect strip = DeskToolbar()->ltMain()->geometry().translated(DeskToolbar()->x(), 0);
    return QRect(strip.left(), 8, strip.width(), 22);
  }
  bool MovePointer(QPoint AAt) { return fDesktop.MovePointer(AAt.x(), AAt.y()); }

  // Drags the bar by its logo until its window's left is 300 and its top
  // 3, as a person puts it out of the way, and moves the pointer away.
  void PutAtTheTopEdge() {
    // A bar shown at the screen's top may have folded already: the pointer
    // on the screen's top row over it unfolds it (and keeps it unfolded).
    ASSERT_TRUE(MovePointer(QPoint(DeskToolbar()->x() + 20, 0)));
    ASSERT_TRUE(qvtest::waitUntil([this] { return DeskToolbar()->height() > 3; }, kReaction))
        << "the bar is there to grab";
    QWidget *logo = DeskToolbar()->Button(QStringLiteral("btnLogo"));
    ASSERT_NE(logo, nullptr);
    const QPoint grab = logo->mapToGlobal(logo->rect().center());
    const QPoint hold = grab - DeskToolbar()->pos();
    ASSERT_TRUE(MovePointer(grab));
    ASSERT_TRUE(fDesktop.PressLeftButton(true));
    ASSERT_TRUE(MovePointer(grab + QPoint(10, 10)));
    ASSERT_TRUE(MovePointer(QPoint(300, 3) + hold));
    ASSERT_TRUE(qvtest::waitUntil([this] { return DeskToolbar()->x() == 300; }, kReaction))
        << "the bar follows the pointer; its left is " << DeskToolbar()->x();
    ASSERT_TRUE(fDesktop.PressLeftButton(false));
    ASSERT_TRUE(MovePointer(kAway));
  }
  // Waits until the bar has folded and the screen there has settled, and
  // keeps what it shows there.
  void WaitUntilFolded() {
    QImage last;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          if (DeskToolbar()->height() > 3)
            return false;
          const QImage now = ScreenRect(BarRows());
          const bool settled = now == last;
          last = now;
          return settled;
        },
        kReaction))
        << "the bar folds once the pointer has gone";
    fFolded = last;
    KeepScreen(QStringLiteral("toolbar-folded"));
  }
  bool ShowsFolded() const { return !MostlyDiffer(ScreenRect(BarRows()), fFolded); }
  void ClickButton(const char *AName) { ClickBarButton(fDesktop, DeskToolbar(), AName); }

  static constexpr QPoint kAway{640, 700};
  XDesktop fDesktop;
  QImage fFolded;
};

TEST_F(DeskToolbarEndToEnd, TheFoldedBarUnfoldsWhenThePointerComesIntoItsWatchZone) {
  PutAtTheTopEdge();
  WaitUntilFolded();
  ASSERT_LE(DeskToolbar()->height(), 3) << "a strip at the top edge";
  const int left = DeskToolbar()->x();
  const int width = DeskToolbar()->Ctrl()->Data().LastWidth;
  // The zone: from the window's left minus 2 to its left plus the bar's
  // width plus 2, down to 6 rows below the folded top of -2 (row 4).  The
  // strip itself starts 2 pixels right of the window's left.
  struct Point {
    const char *What;
    QPoint At;
    bool Unfolds;
  };
  const Point points[] = {
      {"3 pixels left of the window", {left - 3, 3}, false},
      {"3 pixels right of the bar's width", {left + width + 3, 0}, false},
      {"row 5, over the strip", {left + 100, 5}, false},
      {"1 pixel left of the strip, 3 rows down", {left + 1, 3}, true},
      {"the zone's right column, its last row", {left + width + 2, 4}, true},
  };
  for (const Point &point : points) {
    SCOPED_TRACE(point.What);
    ASSERT_TRUE(MovePointer(point.At));
    if (!point.Unfolds) {
      EXPECT_FALSE(qvtest::waitUntil([this] { return !ShowsFolded(); }, kStaysFolded))
          << "the bar unfolded: top " << DeskToolbar()->y() << ", height "
          << DeskToolbar()->height();
      continue;
    }
    EXPECT_TRUE(qvtest::waitUntil([this] { return !ShowsFolded(); }, kReaction))
        << "the bar stays folded";
    EXPECT_EQ(DeskToolbar()->y(), -6);
    KeepScreen(QStringLiteral("toolbar-unfolded-") + QString::number(point.At.x()));
    ASSERT_TRUE(MovePointer(kAway));
    ASSERT_TRUE(qvtest::waitUntil([this] { return ShowsFolded(); }, kReaction))
        << "the bar folds again once the pointer has gone";
  }
}

// A suite of its own: one application object per process.
class DeskToolbarSearchEndToEnd : public DeskToolbarEndToEnd {};

TEST_F(DeskToolbarSearchEndToEnd, TheSearchPopupsBoxTakesWhatTheKeyboardTypes) {
  ASSERT_NO_FATAL_FAILURE(ClickButton("btnSearch"));
  TFloatBar_Bar_Search *popup = DeskToolbar()->Ctrl()->Data().SearchNotesCtrl.get();
  ASSERT_TRUE(qvtest::waitUntil(
      [popup] {
        QLineEdit *box = popup->SearchEdit();
        return box && box->isVisible() && box->window()->windowHandle()->isExposed();
      },
      kReaction))
      << "the search pop-up opens";
  KeepScreen(QStringLiteral("toolbar-search"));
  ASSERT_TRUE(fDesktop.TypeText("quokka"));
  EXPECT_TRUE(qvtest::waitUntil(
      [popup] { return popup->SearchEdit() && popup->SearchEdit()->text() == "quokka"; },
      kReaction))
      << "the box holds \"" << popup->SearchEdit()->text().toStdString() << '"';
}

class DeskToolbarRecentEndToEnd : public DeskToolbarEndToEnd {};

TEST_F(DeskToolbarRecentEndToEnd, AClickOnTheDesktopClosesTheRecentNotes) {
  ASSERT_NO_FATAL_FAILURE(ClickButton("btnRecentNotes"));
  TFloatBar_Bar_RecentNotes *recent = DeskToolbar()->Ctrl()->Data().RecentNotesCtrl.get();
  ASSERT_TRUE(qvtest::waitUntil(
      [recent] {
        return recent->Popup() && recent->Popup()->isVisible() &&
               recent->Popup()->windowHandle()->isExposed();
      },
      kReaction))
      << "the recent notes open";
  KeepScreen(QStringLiteral("toolbar-recent"));
  // The screen's corner away from the pop-up, where no window of the
  // client is.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint popup = recent->Popup()->geometry().center();
  const QPoint desktop(popup.x() < screen.center().x() ? screen.right() - 10 : 10,
                       popup.y() < screen.center().y() ? screen.bottom() - 10 : 10);
  ASSERT_EQ(QApplication::topLevelAt(desktop), nullptr);
  ASSERT_TRUE(fDesktop.ClickAt(desktop.x(), desktop.y()));
  EXPECT_TRUE(qvtest::waitUntil(
      [recent] { return !recent->Popup() || !recent->Popup()->isVisible(); }, kReaction))
      << "the recent notes stay open over the desktop";
}

class DeskToolbarOpenInMainEndToEnd : public NoteListEndToEnd {
protected:
  // The ↗ of ANote's entry in the toolbar's recent notes, clicked with the
  // desktop's pointer as a person clicks it.
  void OpenRecentInMain(PRT_Note ANote) {
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(DeskToolbar()); }, kWait))
        << "the desk toolbar shows";
    ASSERT_NO_FATAL_FAILURE(ClickBarButton(fDesktop, DeskToolbar(), "btnRecentNotes"));
    const QString title = ANote->RemoteInfo.NoteTitle;
    TvgBitmapMenuButton *entry = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          entry = ShownMenuRow(title);
          return entry && IsExposed(entry->window());
        },
        kReaction))
        << "the recent notes list " << title.toStdString();
    // The entry's ↗ shows while the pointer is over the entry.
    const QPoint over = entry->mapToGlobal(QPoint(20, entry->height() / 2));
    ASSERT_TRUE(fDesktop.MovePointer(over.x(), over.y()));
    QWidget *open = entry->findChild<QWidget *>(QStringLiteral("btnOpenNote"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(qvtest::waitUntil([open] { return open->isVisible(); }, kReaction))
        << "the entry shows its ↗";
    ASSERT_TRUE(ClickOnScreen(open, open->rect().center()));
  }
};

// The window is made low enough to show only the list's top rows; n4, the
// newest note, is its current row at the top.  n1, the oldest, opened from
// the recent notes with its ↗, is shown in the editor and becomes the
// list's current row, brought into view with its green flag (and n4's row
// loses it); Up from the keyboard then goes on from n1 and shows n2.
TEST_F(DeskToolbarOpenInMainEndToEnd, TheListMakesTheOpenedNotesRowCurrent) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const PRT_Note n1 = NewNoteTitled(QStringLiteral("n1"));
  const PRT_Note n2 = NewNoteTitled(QStringLiteral("n2"));
  const PRT_Note n3 = NewNoteTitled(QStringLiteral("n3"));
  const PRT_Note n4 = NewNoteTitled(QStringLiteral("n4"));
  ASSERT_TRUE(n1 && n2 && n3 && n4);
  // A title typed reaches the note, and the recent notes, when the editor
  // saves it on the switch to another note.
  ASSERT_NO_FATAL_FAILURE(ClickRow(n2));
  ASSERT_NO_FATAL_FAILURE(ClickRow(n4));
  Main()->resize(Main()->width(), Main()->minimumHeight());
  PointerAway();
  // Once the notes went up and the sync's redraw of the list is over, the
  // list holds its rows as they stand: nothing but the open makes them
  // change.
  const auto settled = [&] {
    const auto uploaded = [](PRT_Note ANote) {
      return !ANote->RemoteInfo.QuivetRemoteID.isEmpty() && ANote->LocalInfo.SyncOp == soLocalNone;
    };
    return Idle() && uploaded(n1) && uploaded(n2) && uploaded(n3) && uploaded(n4);
  };
  ASSERT_TRUE(HoldsFor([&] { return settled() && FlagPixels(n4) > 20 && !ItemOf(n1); },
                       std::chrono::seconds(1), kWait))
      << "the notes went up, n4's row is current and n1's is out of view";
  KeepScreen(QStringLiteral("toolbar-openinmain-before"));

  ASSERT_NO_FATAL_FAILURE(OpenRecentInMain(n1));
  ASSERT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() == n1; }, kWait))
      << "the editor shows n1";
  PointerAway();
  const bool current = HoldsFor([&] { return FlagPixels(n1) > 20 && FlagPixels(n4) <= 0; },
                                std::chrono::milliseconds(500), kWait);
  KeepScreen(QStringLiteral("toolbar-openinmain"));
  EXPECT_TRUE(current) << "the flag shows " << FlagPixels(n1) << " pixels on n1's row, "
                       << FlagPixels(n4) << " on n4's (-1: not in view)";

  QTest::keyClick(List(), Qt::Key_Up);
  EXPECT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() == n2; }, kWait))
      << "Up shows "
      << (MainEditor()->Note() ? MainEditor()->Note()->RemoteInfo.NoteTitle.toStdString() : "none");
}

} // namespace
