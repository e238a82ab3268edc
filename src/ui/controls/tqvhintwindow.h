// The client's own tooltip: one line of text near the pointer in a small
// frameless, top-most window that never takes the activation and lets every
// click through to the window below.  It is a tooltip window to the window
// system, which gives it the tooltip's drop shadow where the desktop draws
// shadows.
//
// At most one exists, in QVHintWindow; the destructor clears that reference
// when it names the instance being destroyed.
//
// ActivateHint places the window on the monitor nearest to the asked
// rectangle (ClampHintRect) and fades it in over 100 ms unless the last hint
// came less than 250 ms before or the text has 100 characters or more
// (HintShouldAnimate), or the desktop turns tooltip animation off.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class TQVHintWindow : public QWidget {
public:
  explicit TQVHintWindow(QWidget *AOwner = nullptr);
  ~TQVHintWindow() override;

  QColor Color = QColor(0xFF, 0xFF, 0x80); // 0x80FFFF in blue-green-red order
  QString Text() const { return fText; }
  // Outside ActivateHint, the window takes the text's size.
  void SetText(const QString &AValue);

  QRect CalcHintRect(int AMaxWidth, const QString &AText) const;
  void ActivateHint(QRect ARect, const QString &AHint);
  // Whether the last activation was animated.
  bool LastActivationAnimated() const { return fLastAnimated; }
  // Events that end a hint: keys, clicks, commands.
  static bool IsHintMsg(QEvent::Type AType);
  static bool ShouldHideHint() { return true; }
  // Pixels of the current pointer's picture below its hot spot.
  static int GetCursorHeightMargin();

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString fText;
  bool fActivating = false;
  bool fLastAnimated = false;
  QElapsedTimer fSinceLastActivation;
};

extern TQVHintWindow *QVHintWindow;

// ARect moved and cut to lie on AMonitor: no wider or higher than it, its
// bottom and right edges on it, its left at or right of the monitor's left,
// and its top at the monitor's top when it lay wholly above it.
QRect ClampHintRect(QRect ARect, const QRect &AMonitor);
bool HintShouldAnimate(qint64 AMsSinceLast, qsizetype ATextLength);
// The visible height below the hot spot of a cursor whose mask is AMask:
// from the hot spot's row down to the first row from the bottom that is not
// blank.  -1 for a null mask.
int CursorHeightFromMask(const QImage &AMask, int AHotSpotY);
