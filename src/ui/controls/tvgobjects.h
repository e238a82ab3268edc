// The vector objects windows are built of: QWidgets painted with QPainter,
// found by name (objectName), laid out by alignment, and coloured from the
// style registry at paint time, so that a theme switch needs only a repaint.
//
// Alignment (TvgVisualObject::Realign, run on every resize of a container):
// visible children in creation order, in four rounds: the "most" edges
// (MostTop, MostLeft, MostRight), then Top and Bottom, then Left and Right,
// then Client, each taking its strip from what is left; Contents always
// covers the container's whole inner area.  A container's Margins inset its
// inner area; a child's Padding is the space kept round it.
//
// HitTest false (the default for shapes and texts) lets mouse events fall
// through to the object below, as the drawn scene does.
#pragma once

#include "ui/controls/mousethrough.h"
#include "ui/theme/tvgstyle.h"

#include <QFont>
#include <QMarginsF>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class TvgVisualObject : public QWidget {
public:
  explicit TvgVisualObject(QWidget *AParent = nullptr);

  TvgAlign Align() const { return fAlign; }
  void SetAlign(TvgAlign AValue);
  QMarginsF Padding() const { return fPadding; }
  void SetPadding(const QMarginsF &AValue);
  QMarginsF Margins() const { return fMargins; }
  void SetMargins(const QMarginsF &AValue);
  bool HitTest() const { return !IsMouseThrough(this); }
  void SetHitTest(bool AValue) { SetMouseThrough(this, !AValue); }
  // Lays the children out by their alignment (see the head of this file).
  void Realign();
  // Realigns the parent when it is a vector object.
  void RealignParent();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;

private:
  TvgAlign fAlign = TvgAlign::None;
  QMarginsF fPadding;
  QMarginsF fMargins;
};

// An invisible container.
class TvgLayout : public TvgVisualObject {
public:
  explicit TvgLayout(QWidget *AParent = nullptr);
};

// A rounded rectangle.  Its fill and stroke are its own brushes unless a
// style brush name is set, which is then looked up at each paint.
class TvgRectangle : public TvgVisualObject {
public:
  explicit TvgRectangle(QWidget *AParent = nullptr);

  TvgBrush Fill;
  TvgBrush Stroke;
  QString FillResource;   // style brush name for the fill, or empty
  QString StrokeResource; // style brush name for the stroke, or empty
  double Radius = 0;
  double StrokeThickness = 1;

  TvgBrush EffectiveFill() const;
  TvgBrush EffectiveStroke() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

// A line of text (or wrapped text) in one colour.
class TvgText : public TvgVisualObject {
public:
  explicit TvgText(QWidget *AParent = nullptr);

  QString Text() const { return fText; }
  void SetText(const QString &AValue);
  QColor Color = QColor(0xFF333333);
  QString ColorResource; // style brush whose colour the text takes, or empty
  Qt::Alignment TextAlign = Qt::AlignLeft | Qt::AlignVCenter;
  bool WordWrap = false;
  // The colour the text is drawn in now.
  QColor EffectiveColor() const;
  // The text's width in its font.
  double TextWidth() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString fText;
};

// A picture fitted into the object (aspect kept), or a style bitmap by name.
class TvgImage : public TvgVisualObject {
public:
  explicit TvgImage(QWidget *AParent = nullptr);

  QPixmap Bitmap;
  QString BitmapResource;
  QPixmap EffectiveBitmap() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

// A button of three style bitmaps: normal, hot (mouse over) and down.
class TvgBitmapStateButton : public TvgVisualObject {
public:
  explicit TvgBitmapStateButton(QWidget *AParent = nullptr);

  QString Bitmap;
  QString BitmapHot;
  QString BitmapDown;
  bool StaysPressed = false;
  bool IsPressed = false;
  std::function<void()> OnClick;

  // The bitmap name the button shows in its current state.
  QString CurrentBitmapName() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  bool fHot = false;
  bool fDown = false;
};

// The descendant of AParent named AName (case-insensitive), breadth first;
// nullptr when none.
QWidget *FindVgObject(QWidget *AParent, const QString &AName);
