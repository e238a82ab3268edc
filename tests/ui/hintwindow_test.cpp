// The hint window: kept on the monitor, animated only when it may be, never
// catching the pointer or the focus, and one instance at a time.
#include "ui/controls/tqvhintwindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Hint rectangles, the choice to animate and the cursor's height are checked first as plain
// calculations with fixed numbers. A real hint window is then shown on the primary screen to see
// the same rules at work. The window registers itself in the global QVHintWindow while it lives,
// so its test keeps it in an inner scope and looks at the global again afterwards.
TEST(HintPlacementTest, AHintIsMovedAndCutToLieOnItsMonitor) {
  const QRect monitor(0, 0, 1024, 768);
  const struct {
    // A hint is moved before it is cut: x 1000 with width 80 would end at 1080, so it goes to 1024
    // - 80 = 944, and y 760 goes to 768 - 20 = 748. Only one wider than the monitor loses width.
    QRect Asked, Placed;
  } cases[] = {{{1000, 100, 80, 20}, {944, 100, 80, 20}}, // ends at the right edge
               {{100, 760, 80, 20}, {100, 748, 80, 20}},  // bottom kept on the monitor
               {{-30, 100, 80, 20}, {0, 100, 80, 20}},    // left kept at the monitor's left
               {{0, 0, 2000, 20}, {0, 0, 1024, 20}},      // no wider than the monitor
               {{100, -200, 80, 20}, {100, 0, 80, 20}},   // wholly above: to the top
               {{10, 10, 80, 20}, {10, 10, 80, 20}}};
  for (const auto &c : cases)
    EXPECT_EQ(ClampHintRect(c.Asked, monitor), c.Placed) << c.Asked.x() << "," << c.Asked.y();
}

// Both limits are exclusive: 251 passes and 250 does not, 99 passes and 100 does not, and both
// conditions must hold.
TEST(HintPlacementTest, OnlyAQuietShortHintIsAnimated) {
  EXPECT_TRUE(HintShouldAnimate(251, 5));
  EXPECT_FALSE(HintShouldAnimate(250, 5));
  EXPECT_FALSE(HintShouldAnimate(1000, 100));
  EXPECT_TRUE(HintShouldAnimate(1000, 99));
}

TEST(HintPlacementTest, TheCursorMarginIsMeasuredFromItsMask) {
  QImage mask(16, 24, QImage::Format_RGB32);
  mask.fill(Qt::white);
  QPainter(&mask).fillRect(0, 0, 10, 19, Qt::black); // rows 0..18 covered
  // Black counts as covered. The last covered row is 18, which gives 19 from row 0 and 19 - 4 = 15
  // from row 4; an image without pixels gives -1.
  EXPECT_EQ(CursorHeightFromMask(mask, 0), 19);
  EXPECT_EQ(CursorHeightFromMask(mask, 4), 15);
  EXPECT_EQ(CursorHeightFromMask(QImage(), 0), -1);
  EXPECT_GT(TQVHintWindow::GetCursorHeightMargin(), 0);
}

TEST(HintWindowTest, ShowsOnTheScreenWithoutTakingFocusOrClicks) {
  // Animation also depends on these desktop effects, so they are switched on to make the result
  // below the same everywhere.
  QApplication::setEffectEnabled(Qt::UI_General, true);
  QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
  {
    TQVHintWindow hint;
    EXPECT_EQ(QVHintWindow, &hint);
    EXPECT_TRUE(hint.testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks pass through";
    EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect asked = hint.CalcHintRect(0, QStringLiteral("同步完成"));
    // The hint is asked for 5 pixels before the right edge, so it would stick out and has to be
    // moved.
    asked.moveTo(screen.right() - 5, screen.top() + 40);
    hint.ActivateHint(asked, QStringLiteral("同步完成"));
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.geometry().right(), screen.right()) << "moved left to end at the edge";
    EXPECT_EQ(hint.height(), asked.height() + 4);
    EXPECT_TRUE(hint.LastActivationAnimated());
    hint.ActivateHint(asked, QStringLiteral("again"));
    EXPECT_FALSE(hint.LastActivationAnimated()) << "a second hint within 250 ms";

    // A new text on a visible hint also fits the window to the width of that text.
    hint.SetText(QStringLiteral("长一些的提示"));
    EXPECT_EQ(hint.width(), hint.CalcHintRect(0, hint.Text()).width());
    EXPECT_TRUE(TQVHintWindow::IsHintMsg(QEvent::MouseButtonPress));
    EXPECT_TRUE(TQVHintWindow::IsHintMsg(QEvent::KeyPress));
    EXPECT_FALSE(TQVHintWindow::IsHintMsg(QEvent::Paint));
  }
  EXPECT_EQ(QVHintWindow, nullptr) << "the reference is cleared with the instance";
}

} // namespace
