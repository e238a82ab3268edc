// The rounded text button; see tvgcornerbutton.h.
#include "ui/controls/tvgcornerbutton.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

TvgCornerButton::TvgCornerButton(QWidget *AParent) : TvgVisualObject(AParent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void TvgCornerButton::SetText(const QString &AValue) {
  fText = AValue;
  update();
}

double TvgCornerButton::TextWidth(const QString &AText) const {
  return QFontMetricsF(font()).horizontalAdvance(AText);
}

void TvgCornerButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  PaintStyleRect(painter, rect(), Fill, Stroke, Radius);
  painter.setPen(TextColor);
  painter.drawText(rect(), Qt::AlignCenter, fText);
}

void TvgCornerButton::enterEvent(QEnterEvent *AEvent) {
  if (OnMouseEnter)
    OnMouseEnter(this);
  TvgVisualObject::enterEvent(AEvent);
}

void TvgCornerButton::leaveEvent(QEvent *AEvent) {
  if (OnMouseLeave)
    OnMouseLeave(this);
  TvgVisualObject::leaveEvent(AEvent);
}

void TvgCornerButton::mousePressEvent(QMouseEvent *AEvent) {
  // Taken, so that the press does not reach the box behind the button.
  AEvent->accept();
}

void TvgCornerButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || !rect().contains(AEvent->position().toPoint()) ||
      !OnClick)
    return;
  // A click may give the button another handler; the running one is kept
  // alive until it returns.
  const auto handler = OnClick;
  handler(this);
}
