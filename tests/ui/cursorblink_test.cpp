// The text cursors' blink time-out: a focused line edit whose cursor
// blinks (its repaints counted) rests after the time-out without input,
// and a key press makes it blink again.  The time-out's clock and task are
// stepped by hand.
#include "uifixture.h"

#include "manualtimertasks.h"
#include "ui/theme/cursorblinkpause.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

namespace {

// Timer tasks run when the test says so, each armed task once per run.
class ManualTaskApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &) override {
    return Tasks.Add(AInterval);
  }
  qvtest::ManualTimerTasks Tasks;
};

class BlinkTestClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now; }
  uint32_t Now = 1000;
};

// Counts the repaints of the widget it watches.
class RepaintCount : public QObject {
public:
  explicit RepaintCount(QWidget *AWidget) { AWidget->installEventFilter(this); }
  int Paints = 0;

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    Paints += AEvent->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

class CursorBlinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDesktopFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A blink every 50 ms, so a few blinks take little time.
    QGuiApplication::styleHints()->setCursorFlashTime(100);
    fEdit.show();
    fEdit.activateWindow();
    fEdit.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fEdit));
  }
  void TearDown() override { QGuiApplication::styleHints()->setCursorFlashTime(fDesktopFlashTime); }

  // Whether the cursor blinks: several repaints come while nothing else
  // changes, or none for six blink periods.
  bool Blinks() {
    fPaints.Paints = 0;
    return qvtest::waitUntil([this] { return fPaints.Paints >= 3; },
                             std::chrono::milliseconds(300));
  }
  void Wait(uint32_t AMs) {
    fClock.Now += AMs;
    fApp.Tasks.Run();
  }

  int fDesktopFlashTime = 0;
  ManualTaskApp fApp;
  BlinkTestClock fClock;
  QLineEdit fEdit;
  RepaintCount fPaints{&fEdit};
};

TEST_F(CursorBlinkTest, TheCursorRestsAfterTheTimeOutAndBlinksAgainAtAKey) {
  TCursorBlinkPause pause(&fApp, fClock, 10000);
  EXPECT_TRUE(Blinks()) << "it blinks from the start";
  // Input within the time-out puts the rest off by what is left after it.
  Wait(6000);
  QTest::keyClick(&fEdit, Qt::Key_Shift);
  Wait(4000);
  EXPECT_FALSE(pause.IsPaused()) << "10 s since the start, 4 s since the key";
  EXPECT_TRUE(Blinks());
  Wait(6000);
  ASSERT_TRUE(pause.IsPaused()) << "10 s since the key";
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
  EXPECT_FALSE(Blinks()) << "no repaints while it rests";
  Wait(60000);
  EXPECT_FALSE(Blinks()) << "nothing wakes it but input";

  QTest::keyClick(&fEdit, Qt::Key_Shift);
  EXPECT_FALSE(pause.IsPaused());
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100) << "the desktop's flash time";
  EXPECT_TRUE(Blinks()) << "a key makes it blink again";
  Wait(10000);
  EXPECT_TRUE(pause.IsPaused()) << "and rest again after the time-out";
}

TEST_F(CursorBlinkTest, AClickAlsoWakesItAndItsEndLeavesTheCursorBlinking) {
  {
    TCursorBlinkPause pause(&fApp, fClock, 10000);
    Wait(10000);
    ASSERT_TRUE(pause.IsPaused());
    QTest::mouseClick(&fEdit, Qt::LeftButton);
    EXPECT_FALSE(pause.IsPaused());
    Wait(10000);
    ASSERT_TRUE(pause.IsPaused());
  }
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100);
  EXPECT_TRUE(Blinks());
  // A desktop with blinking turned off is left alone.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
  TCursorBlinkPause pause(&fApp, fClock, 10000);
  Wait(10000);
  EXPECT_FALSE(pause.IsPaused());
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
}

} // namespace
