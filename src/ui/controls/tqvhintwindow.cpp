// The hint window; see tqvhintwindow.h.
#include "ui/controls/tqvhintwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolTip>

// Shows a one-line text in a top-level window and settles its size, place and fade. CalcHintRect
// measures a text at the origin; ActivateHint takes such a rectangle once it has been placed,
// stores the text through SetText, fits the rectangle to a monitor, fades or shows at once, and
// restarts the clock that the next such choice reads. paintEvent draws from fText and Color. The
// rules for place, fade and pointer height are free functions that depend on their arguments
// alone.
TQVHintWindow *QVHintWindow = nullptr;

namespace {

constexpr qint64 kQuietMs = 250;
constexpr qsizetype kLongHint = 100;
constexpr int kAnimationMs = 100;
// The pointer's height where its picture cannot be read.
constexpr int kDefaultCursorHeight = 32;

// A point on no screen goes to the screen whose edge is closest: with a screen spanning x 0 to
// 1919, x 2000 is pulled to 1919, a distance of 81. On a tie the earlier screen stays. The result
// is null when there is no screen.
QScreen *MonitorNearest(QPoint APoint) {
  if (QScreen *screen = QGuiApplication::screenAt(APoint))
    return screen;
  QScreen *nearest = QGuiApplication::primaryScreen();
  qint64 best = -1;
  for (QScreen *screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    const QPoint inside(qBound(area.left(), APoint.x(), area.right()),
                        qBound(area.top(), APoint.y(), area.bottom()));
    const qint64 distance = (inside - APoint).manhattanLength();
    if (best < 0 || distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  return nearest;
}

} // namespace

// The size is cut first, so that pulling in the right or bottom edge cannot push the opposite edge
// off the monitor. On a monitor 1920 wide, a rectangle 100 wide at x 1900 ends up at x 1820.
QRect ClampHintRect(QRect ARect, const QRect &AMonitor) {
  ARect.setWidth(qMin(ARect.width(), AMonitor.width()));
  ARect.setHeight(qMin(ARect.height(), AMonitor.height()));
  if (ARect.bottom() > AMonitor.bottom())
    ARect.moveBottom(AMonitor.bottom());
  if (ARect.right() > AMonitor.right())
    ARect.moveRight(AMonitor.right());
  if (ARect.left() < AMonitor.left())
    ARect.moveLeft(AMonitor.left());
  if (ARect.bottom() < AMonitor.top())
    ARect.moveTop(AMonitor.top());
  return ARect;
}

// Both limits are strict: 251 ms and 99 characters animate, 250 ms or 100 characters do not.
bool HintShouldAnimate(qint64 AMsSinceLast, qsizetype ATextLength) {
  return AMsSinceLast > kQuietMs && ATextLength < kLongHint;
}

// Scans upwards, so the first dark pixel found is in the picture's lowest row. With that row at 18
// and the hot spot at 3 the result is 16; a picture wholly above the hot spot, or a blank mask,
// gives 0.
int CursorHeightFromMask(const QImage &AMask, int AHotSpotY) {
  if (AMask.isNull())
    return -1;
  // In a mask, dark pixels are the ones the pointer's picture covers.
  for (int row = AMask.height() - 1; row >= 0; --row)
    for (int x = 0; x < AMask.width(); ++x)
      if (qGray(AMask.pixel(x, row)) < 128)
        return qMax(0, row - AHotSpotY + 1);
  return 0;
}

TQVHintWindow::TQVHintWindow(QWidget *AOwner)
    : QWidget(AOwner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  QFont hintFont = QToolTip::font();
  hintFont.setFamilies(
      {QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC"), QToolTip::font().family()});
  hintFont.setBold(false);
  setFont(hintFont);
  setPalette(QToolTip::palette());
  QVHintWindow = this;
}

TQVHintWindow::~TQVHintWindow() {
  // A window built later may have taken the reference, which must then survive this one.
  if (QVHintWindow == this)
    QVHintWindow = nullptr;
}

void TQVHintWindow::SetText(const QString &AValue) {
  fText = AValue;
  // ActivateHint sets the geometry itself, so the text must not resize the window in between.
  if (!fActivating) {
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(fText) + 6, metrics.height() + 4);
  }
  update();
}

// The width limit is ignored because the text is never wrapped. The 6 extra pixels leave 3 on each
// side of the text, which paintEvent starts at x 3.
QRect TQVHintWindow::CalcHintRect(int, const QString &AText) const {
  const QFontMetrics metrics(font());
  return QRect(0, 0, metrics.horizontalAdvance(AText) + 6, metrics.height() + 2);
}

void TQVHintWindow::ActivateHint(QRect ARect, const QString &AHint) {
  fActivating = true;
  SetText(AHint);
  ARect.setBottom(ARect.bottom() + 4);
  if (QScreen *monitor = MonitorNearest(ARect.topLeft()))
    ARect = ClampHintRect(ARect, monitor->geometry());
  setGeometry(ARect);
  // A first activation counts as 251 ms of quiet, so a short text may fade in.
  const qint64 since =
      fSinceLastActivation.isValid() ? fSinceLastActivation.elapsed() : kQuietMs + 1;
  fLastAnimated = HintShouldAnimate(since, AHint.size()) &&
                  QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
  if (fLastAnimated) {
    // Set before show(), so that the window does not flash at full opacity before the fade.
    setWindowOpacity(0);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    setWindowOpacity(1);
  }
  show();
  raise();
  update();
  // Restarted only after the elapsed time was read above.
  fSinceLastActivation.start();
  fActivating = false;
}

// Plain mouse moves inside a window are not among these events; moves over its frame are.
bool TQVHintWindow::IsHintMsg(QEvent::Type AType) {
  switch (AType) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::NonClientAreaMouseMove:
  case QEvent::NonClientAreaMouseButtonPress:
    return true;
  default:
    return false;
  }
}

int TQVHintWindow::GetCursorHeightMargin() {
  const QCursor *cursor = QGuiApplication::overrideCursor();
  // Only an application-wide override cursor is examined; without one, or without a mask, the
  // default of 32 is returned.
  if (cursor != nullptr && cursor->shape() == Qt::BitmapCursor && !cursor->mask().isNull()) {
    const int height = CursorHeightFromMask(cursor->mask().toImage(), cursor->hotSpot().y());
    if (height >= 0)
      return height;
  }
  return kDefaultCursorHeight;
}

void TQVHintWindow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, Color);
  // A raised outer edge: light above and left, dark below and right.
  painter.setPen(QColor(0xFF, 0xFF, 0xFF));
  painter.drawLine(all.topLeft(), all.topRight());
  painter.drawLine(all.topLeft(), all.bottomLeft());
  // Drawn after the light lines, so the bottom-left and top-right corners end up dark.
  painter.setPen(QColor(0x69, 0x69, 0x69));
  painter.drawLine(all.bottomLeft(), all.bottomRight());
  painter.drawLine(all.topRight(), all.bottomRight());
  painter.setPen(palette().color(QPalette::ToolTipText));
  painter.drawText(all.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fText);
}
