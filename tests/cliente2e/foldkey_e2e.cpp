// F9 in the main window, in the assembled client on a virtual X server of
// the test's own (tests/common/xvfbtest.sh), struck on the server's own
// keyboard (XTest) as a person strikes it: one press folds the panes or
// unfolds them once, with the focus in the note list or in the editor
// page; held down on the list right after it was used in the editor, it
// folds them once, however often the keyboard repeats it.  The hold lasts
// for dozens of the server's own repeats, fast ones: each repeat is a
// release and a press at one instant, which the toolkit takes for a real
// release whenever the press has not yet reached it, and every repeat is one
// more chance for that.  The page is the test's (the in-process
// fake engine, which has no view of its own): the editor page's place in the window, which takes
// the keyboard on a click and when the folded panes give it up, hands the keys it gets to the
// engine's key handler, a press as a raw key down and a release as a key up, as the real engine's
// view inside it does.  Read where a person meets it: the screen (the server's framebuffer) where
// the navigation pane stands.
#include "mainwindowfixture.h"
#include "xdesktop.h"
#include "xkeyrepeat.h"

#include "ui/controls/vg_virtuallistbox.h"
#include "ui/editor/chrome/cefhandlers.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/forms/juicontrols.h"

#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The keys of the page's widget, handed to the engine's key handler.
class TPlayedPageKeys : public QObject {
public:
  TPlayedPageKeys(QWidget *AWidget, TFakeBrowser *APage) : QObject(AWidget), fPage(APage) {
    AWidget->setFocusPolicy(Qt::StrongFocus);
    AWidget->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
      return false;
    const int key = static_cast<QKeyEvent *>(AEvent)->key();
    if (key < Qt::Key_F1 || key > Qt::Key_F24)
      return false;
    const int code = 112 + (key - Qt::Key_F1);
    return fPage->Key(type == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP, code);
  }

private:
  TFakeBrowser *fPage;
};

class FoldKeyEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    // A note open: the editor page shows beside the panes.
    ASSERT_NE(NewNoteFromToolbar(), nullptr);
    auto *browser = Main()->findChild<TvgQVJuiBrowser *>(QStringLiteral("ChromeLayout"));
    ASSERT_NE(browser, nullptr) << "the editor page's place is in the window";
    auto *page = static_cast<TFakeBrowser *>(MainEditor()->View()->Browser().get());
    ASSERT_NE(page, nullptr);
    fPageWidget = browser;
    new TPlayedPageKeys(fPageWidget, page);
  }
  int FoldState() const { return Main()->UIMainData().MainFormFoldState; }

  XDesktop fDesktop;
  QWidget *fPageWidget = nullptr;
};

TEST_F(FoldKeyEndToEnd, OnePressOfF9FoldsOrUnfoldsOnceWhereverTheFocusIs) {
  QWidget *nav = Main()->Control(QStringLiteral("NavigationLayout"));
  ASSERT_NE(nav, nullptr);
  const QRect navArea(nav->mapToGlobal(QPoint()), nav->size());
  const QImage unfolded = SettledScreen(navArea);
  ASSERT_FALSE(unfolded.isNull()) << "the screen shows the navigation pane, settled";
  struct Case {
    const char *Name;
    QWidget *Focus;
  };
  for (const Case &c : {Case{"the note list focused", Main()->NoteListControl()},
                        Case{"the editor page focused", fPageWidget}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(c.Focus, nullptr);
    ASSERT_TRUE(ClickByHand(fDesktop, c.Focus));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return c.Focus->hasFocus() || c.Focus->isAncestorOf(QApplication::focusWidget()); },
        kWait))
        << "the click gives the keyboard to it";
    ASSERT_TRUE(fDesktop.PressKey("F9"));
    EXPECT_TRUE(HoldsFor(
        [&] {
          const double like = ScreenShareLike(unfolded, navArea);
          return FoldState() == 1 && like >= 0 && like < 0.5;
        },
        std::chrono::seconds(1), kWait))
        << "the panes fold and stay folded; fold state " << FoldState();
    KeepScreen(QStringLiteral("foldkey-folded"));
    ASSERT_TRUE(fDesktop.PressKey("F9"));
    EXPECT_TRUE(
        HoldsFor([&] { return FoldState() == 0 && ScreenShareLike(unfolded, navArea) > 0.8; },
                 std::chrono::seconds(1), kWait))
        << "the panes unfold and stay so; fold state " << FoldState();
  }
}

// The presses of F9 the client gets, repeats included, and the fold state
// each of them finds: what the presses before it left.
class TF9Presses : public QObject {
public:
  explicit TF9Presses(std::function<int()> AFoldState) : fFoldState(std::move(AFoldState)) {}
  std::vector<int> StatesFound;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWindowType() &&
        static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_F9)
      StatesFound.push_back(fFoldState());
    return false;
  }

private:
  std::function<int()> fFoldState;
};

// One application object per process: a fixture of its own.
class FoldKeyHeldEndToEnd : public FoldKeyEndToEnd {};

TEST_F(FoldKeyHeldEndToEnd, HeldOnTheListAfterTheEditorF9FoldsOnce) {
  QWidget *nav = Main()->Control(QStringLiteral("NavigationLayout"));
  ASSERT_NE(nav, nullptr);
  const QRect navArea(nav->mapToGlobal(QPoint()), nav->size());
  const QImage unfolded = SettledScreen(navArea);
  ASSERT_FALSE(unfolded.isNull()) << "the screen shows the navigation pane, settled";
  // F9 used in the editor: it folds and unfolds the panes.
  ASSERT_TRUE(ClickByHand(fDesktop, fPageWidget));
  ASSERT_TRUE(qvtest::waitUntil([this] { return fPageWidget->hasFocus(); }, kWait));
  for (const int state : {1, 0}) {
    ASSERT_TRUE(fDesktop.PressKey("F9"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return FoldState() == state; }, kWait));
  }

  QWidget *list = Main()->NoteListControl();
  ASSERT_TRUE(ClickByHand(fDesktop, list));
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return list->hasFocus() || list->isAncestorOf(QApplication::focusWidget()); }, kWait))
      << "the click gives the keyboard to the list";
  // A quick repeat, as many people set it: 40 repeats in under a second.
  ASSERT_TRUE(SetKeyRepeat(200, 15)) << "the X server takes the keyboard repeat";
  constexpr size_t kRepeats = 40;
  TF9Presses presses([this] { return FoldState(); });
  qApp->installEventFilter(&presses);
  ASSERT_TRUE(fDesktop.HoldKey("F9", true));
  // Held as a person holds it: until the keyboard has repeated it.
  const bool repeated =
      qvtest::waitUntil([&] { return presses.StatesFound.size() > kRepeats; }, kWait);
  ASSERT_TRUE(fDesktop.HoldKey("F9", false));
  qApp->removeEventFilter(&presses);
  ASSERT_TRUE(repeated) << "the keyboard repeats the held key";
  // Each repeat finds the panes folded: none of them unfolded them again,
  // however the presses' count came out.
  const std::vector<int> repeats(presses.StatesFound.begin() + 1, presses.StatesFound.end());
  EXPECT_EQ(std::count(repeats.begin(), repeats.end(), 1), std::ssize(repeats))
      << "fold states the repeats found: " << ::testing::PrintToString(repeats);
  EXPECT_TRUE(HoldsFor(
      [&] {
        const double like = ScreenShareLike(unfolded, navArea);
        return FoldState() == 1 && like >= 0 && like < 0.5;
      },
      std::chrono::seconds(1), kWait))
      << "the panes fold once and stay folded; fold state " << FoldState();
  KeepScreen(QStringLiteral("foldkey-held"));
}

} // namespace
