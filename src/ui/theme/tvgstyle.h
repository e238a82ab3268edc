// The style objects every window draws with, and the one registry that
// finds them by name.
//
// A style object is a named node of a small vector tree: a brush, a bitmap,
// a rectangle with fill and stroke, a text, an image, a layout, or an
// animation that a trigger ("IsMouseOver=True", "IsPressed=false;...") turns
// on.  The theme data module (tdatamodulenote.h) registers the built-in
// style's top-level objects; the style controllers (qvuivgstyle.h) register
// the roots of the code-built control styles.  Windows look brushes and
// bitmaps up by name each time they paint, so recolouring a registered
// object and repainting is all a theme switch needs.
//
// Lookup rules of the registry:
//   1. Names compare without regard to case.
//   2. The most recently registered object of a name wins.
//   3. The registry does not own what it lists; an object that is destroyed
//      drops out of it by itself.
#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>

class QPainter;

// A fill or a stroke: none, one colour, a linear top-to-bottom gradient, or
// a picture stretched over the area.
struct TvgGradientPoint {
  QColor Color;
  double Offset = 0;
};

enum class TvgBrushStyle { None, Solid, Gradient, Bitmap };

struct TvgBrush {
  TvgBrushStyle Style = TvgBrushStyle::None;
  QColor Color = Qt::white;
  QList<TvgGradientPoint> Points;
  QPixmap Bitmap;

  static TvgBrush Solid(QColor AColor);
  static TvgBrush Gradient(QList<TvgGradientPoint> APoints);
  bool IsVisible() const { return Style != TvgBrushStyle::None; }
  // The brush for an area; a transparent brush when the style is None.
  QBrush ToQBrush(const QRectF &ARect) const;
  // The colour of a solid brush, else the first gradient point's, else Color.
  QColor MainColor() const;
};

enum class TvgKind {
  Layout,
  Rectangle,
  RoundRect,
  Text,
  Image,
  Content,
  Line,
  BrushObject,
  BitmapObject,
  ColorAnimation,
  GradientAnimation,
  BitmapAnimation,
  FloatAnimation,
  ScrollBar,
  SmallScrollBar,
};

enum class TvgAlign {
  None,
  Client,
  Contents,
  Top,
  Bottom,
  Left,
  Right,
  MostTop,
  MostLeft,
  MostRight
};

// The states a trigger tests.
struct TvgTriggerState {
  bool IsMouseOver = false;
  bool IsPressed = false;
  bool IsFocused = false;
  bool IsChecked = false;
};

// One style object.  Fields are public: a style is data that its builder
// fills and painters read.
class TvgStyleObject : public QObject {
public:
  TvgStyleObject(TvgKind AKind, const QString &AName, QObject *AParent = nullptr);

  TvgKind Kind;
  TvgBrush Fill;   // a brush object's brush; a shape's fill; a text's colour
  TvgBrush Stroke; // a shape's outline
  QPixmap Bitmap;  // a bitmap object's or an image's picture
  double RadiusX = 0;
  double RadiusY = 0;
  double Width = 0;
  double Height = 0;
  double Opacity = 1;
  QMarginsF Padding;
  TvgAlign Align = TvgAlign::None;
  bool HitTest = false;
  bool Visible = true;
  bool ClipChildren = false;
  Qt::Alignment TextAlign = Qt::AlignCenter;
  // Animations: what turns them on and off, what they change, and to what.
  QString Trigger;
  QString TriggerInverse;
  QString PropertyName;
  QVariant StartValue;
  QVariant StopValue;
  double Duration = 0;
  bool Enabled = true;

  // The direct child of that name (case-insensitive), or nullptr.
  TvgStyleObject *FindChild(const QString &AName) const;
  QList<TvgStyleObject *> Children() const;
};

// Whether every "Name=Value" condition of a trigger text holds in AState;
// an empty or unknown condition does not hold.
bool TriggerMatches(const QString &ATrigger, const TvgTriggerState &AState);

class TvgStyleRegistry {
public:
  static TvgStyleRegistry &Instance();

  void Register(TvgStyleObject *AObject);
  void Unregister(TvgStyleObject *AObject);
  bool IsRegistered(const QString &AName) const { return Find(AName) != nullptr; }
  TvgStyleObject *Find(const QString &AName) const;
  // A dotted path: the first part among the registered objects, each
  // further part among the children of the object found so far.
  TvgStyleObject *FindPath(const QString &APath) const;

  // The brush of the brush object of that name; an empty brush when absent.
  TvgBrush Brush(const QString &AName) const;
  // The picture of the bitmap object of that name; null when absent.
  QPixmap Bitmap(const QString &AName) const;

private:
  QList<QPointer<TvgStyleObject>> fObjects; // most recent last
};

// Fills and strokes a rounded rectangle with two style brushes.
void PaintStyleRect(QPainter &APainter, const QRectF &ARect, const TvgBrush &AFill,
                    const TvgBrush &AStroke, double ARadius, double AStrokeWidth = 1);
