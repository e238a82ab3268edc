// The vector objects; see tvgobjects.h.
#include "ui/controls/tvgobjects.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QQueue>

// Lays out, paints and finds nested widgets. A new alignment or padding, or a child being shown,
// makes the parent run Realign, which sets its children's geometry; a child whose size changes
// then gets its own resizeEvent, so layout runs down the tree. The paint methods read the public
// fields and the style registry afresh, and since assigning such a field schedules no repaint, the
// caller must call update() after it.
TvgVisualObject::TvgVisualObject(QWidget *AParent) : QWidget(AParent) {}

void TvgVisualObject::SetAlign(TvgAlign AValue) {
  fAlign = AValue;
  RealignParent();
}

void TvgVisualObject::SetPadding(const QMarginsF &AValue) {
  fPadding = AValue;
  RealignParent();
}

// Margins inset this object's own content, so it lays out its own children, whereas alignment and
// padding concern the parent's layout.
void TvgVisualObject::SetMargins(const QMarginsF &AValue) {
  fMargins = AValue;
  Realign();
}

void TvgVisualObject::RealignParent() {
  if (auto *parent = dynamic_cast<TvgVisualObject *>(parentWidget()))
    parent->Realign();
}

// The lambda cuts each strip off rest, so earlier children win the space. In a 200x100 container
// without margins, a Top child 20 high with padding 5 takes a strip 30 high and lands at (5, 5)
// sized 190x20; a Left child 40 wide without padding then gets (0, 30) sized 40x70.
void TvgVisualObject::Realign() {
  const QRectF inner = QRectF(rect()).marginsRemoved(fMargins);
  QRectF rest = inner;
  const auto place = [&](TvgVisualObject *AChild) {
    const QMarginsF pad = AChild->Padding();
    QRectF area;
    switch (AChild->Align()) {
    case TvgAlign::MostTop:
    case TvgAlign::Top:
      area = QRectF(rest.left(), rest.top(), rest.width(),
                    AChild->height() + pad.top() + pad.bottom());
      rest.setTop(area.bottom());
      break;
    case TvgAlign::Bottom:
      area = QRectF(rest.left(), rest.bottom() - AChild->height() - pad.top() - pad.bottom(),
                    rest.width(), AChild->height() + pad.top() + pad.bottom());
      rest.setBottom(area.top());
      break;
    case TvgAlign::MostLeft:
    case TvgAlign::Left:
      area = QRectF(rest.left(), rest.top(), AChild->width() + pad.left() + pad.right(),
                    rest.height());
      rest.setLeft(area.right());
      break;
    case TvgAlign::MostRight:
    case TvgAlign::Right:
      area = QRectF(rest.right() - AChild->width() - pad.left() - pad.right(), rest.top(),
                    AChild->width() + pad.left() + pad.right(), rest.height());
      rest.setRight(area.left());
      break;
    // Client leaves rest as it is, so several Client children would cover the same area.
    case TvgAlign::Client:
      area = rest;
      break;
    case TvgAlign::Contents:
      area = inner;
      break;
    case TvgAlign::None:
      return;
    }
    AChild->setGeometry(area.marginsRemoved(pad).toRect());
  };
  // Within a round creation order decides, not the order of the names: a MostLeft child created
  // before a MostTop one spans the full height. None is in no round, so such children keep their
  // geometry. Explicitly hidden children take no room, and isHidden() lets the layout run before
  // the container itself is visible.
  const QList<QList<TvgAlign>> rounds = {
      {TvgAlign::MostTop, TvgAlign::MostLeft, TvgAlign::MostRight},
      {TvgAlign::Top, TvgAlign::Bottom},
      {TvgAlign::Left, TvgAlign::Right},
      {TvgAlign::Client, TvgAlign::Contents}};
  for (const QList<TvgAlign> &round : rounds)
    for (QObject *object : children())
      if (auto *child = dynamic_cast<TvgVisualObject *>(object);
          child && !child->isHidden() && round.contains(child->Align()))
        place(child);
}

void TvgVisualObject::resizeEvent(QResizeEvent *AEvent) {
  QWidget::resizeEvent(AEvent);
  Realign();
}

void TvgVisualObject::showEvent(QShowEvent *AEvent) {
  QWidget::showEvent(AEvent);
  RealignParent();
}

TvgLayout::TvgLayout(QWidget *AParent) : TvgVisualObject(AParent) {}

TvgRectangle::TvgRectangle(QWidget *AParent) : TvgVisualObject(AParent) {
  SetHitTest(false);
}

TvgBrush TvgRectangle::EffectiveFill() const {
  return FillResource.isEmpty() ? Fill : TvgStyleRegistry::Instance().Brush(FillResource);
}

TvgBrush TvgRectangle::EffectiveStroke() const {
  return StrokeResource.isEmpty() ? Stroke : TvgStyleRegistry::Instance().Brush(StrokeResource);
}

void TvgRectangle::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  PaintStyleRect(painter, rect(), EffectiveFill(), EffectiveStroke(), Radius, StrokeThickness);
}

TvgText::TvgText(QWidget *AParent) : TvgVisualObject(AParent) {
  SetHitTest(false);
}

// Only repaints; the object keeps its width, so a caller that wants it fitted must resize it from
// TextWidth().
void TvgText::SetText(const QString &AValue) {
  fText = AValue;
  update();
}

QColor TvgText::EffectiveColor() const {
  if (ColorResource.isEmpty())
    return Color;
  return TvgStyleRegistry::Instance().Brush(ColorResource).MainColor();
}

double TvgText::TextWidth() const {
  return QFontMetricsF(font()).horizontalAdvance(fText);
}

void TvgText::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(EffectiveColor());
  painter.drawText(rect(), int(TextAlign) | (WordWrap ? Qt::TextWordWrap : 0), fText);
}

TvgImage::TvgImage(QWidget *AParent) : TvgVisualObject(AParent) {
  SetHitTest(false);
}

QPixmap TvgImage::EffectiveBitmap() const {
  return BitmapResource.isEmpty() ? Bitmap : TvgStyleRegistry::Instance().Bitmap(BitmapResource);
}

// Shrinks a picture that is too large but never enlarges one, then centres it: 40x20 in a 20x20
// object is drawn 20x10 at (0, 5).
void TvgImage::paintEvent(QPaintEvent *) {
  const QPixmap picture = EffectiveBitmap();
  if (picture.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QSizeF size = picture.deviceIndependentSize();
  if (size.width() > width() || size.height() > height())
    size = size.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.drawPixmap(target, picture, picture.rect());
}

TvgBitmapStateButton::TvgBitmapStateButton(QWidget *AParent) : TvgVisualObject(AParent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

// Down wins over hot, and a state without a bitmap name falls through to the next. IsPressed keeps
// the down look after the mouse is released.
QString TvgBitmapStateButton::CurrentBitmapName() const {
  if ((fDown || IsPressed) && !BitmapDown.isEmpty())
    return BitmapDown;
  if (fHot && !BitmapHot.isEmpty())
    return BitmapHot;
  return Bitmap;
}

void TvgBitmapStateButton::paintEvent(QPaintEvent *) {
  const QPixmap picture = TvgStyleRegistry::Instance().Bitmap(CurrentBitmapName());
  if (picture.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF size = picture.deviceIndependentSize();
  painter.drawPixmap(
      QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), picture,
      picture.rect());
}

void TvgBitmapStateButton::enterEvent(QEnterEvent *AEvent) {
  fHot = true;
  update();
  TvgVisualObject::enterEvent(AEvent);
}

// Dropping fDown cancels a pending press, since a release counts only while fDown is set.
void TvgBitmapStateButton::leaveEvent(QEvent *AEvent) {
  fHot = false;
  fDown = false;
  update();
  TvgVisualObject::leaveEvent(AEvent);
}

void TvgBitmapStateButton::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton)
    return;
  fDown = true;
  update();
}

// State is settled before OnClick runs, so the handler already sees the new IsPressed.
void TvgBitmapStateButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || !fDown)
    return;
  fDown = false;
  if (StaysPressed)
    IsPressed = !IsPressed;
  update();
  if (rect().contains(AEvent->position().toPoint()) && OnClick)
    OnClick();
}

// AParent itself is not tested. Children are compared as their parent leaves the queue, so a match
// nearer to AParent wins over a deeper one; objects that are not widgets are skipped together with
// whatever is below them.
QWidget *FindVgObject(QWidget *AParent, const QString &AName) {
  if (AParent == nullptr || AName.isEmpty())
    return nullptr;
  QQueue<QWidget *> queue;
  queue.enqueue(AParent);
  while (!queue.isEmpty()) {
    QWidget *widget = queue.dequeue();
    for (QObject *object : widget->children()) {
      auto *child = qobject_cast<QWidget *>(object);
      if (child == nullptr)
        continue;
      if (child->objectName().compare(AName, Qt::CaseInsensitive) == 0)
        return child;
      queue.enqueue(child);
    }
  }
  return nullptr;
}
