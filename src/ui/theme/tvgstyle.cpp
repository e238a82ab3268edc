// Style objects and their registry; see tvgstyle.h.
#include "ui/theme/tvgstyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Holds the drawing and lookup side of the style objects. A name or dotted path is resolved by the
// registry to a live object, whose brush or picture is handed out as a copy; PaintStyleRect then
// turns such brushes into Qt brushes fitted to the area being painted. The registry's list is the
// shared state, and its order matters because lookups run from the newest entry back.
TvgBrush TvgBrush::Solid(QColor AColor) {
  TvgBrush brush;
  brush.Style = TvgBrushStyle::Solid;
  brush.Color = AColor;
  return brush;
}

TvgBrush TvgBrush::Gradient(QList<TvgGradientPoint> APoints) {
  TvgBrush brush;
  brush.Style = TvgBrushStyle::Gradient;
  brush.Points = std::move(APoints);
  // Color follows the first point so that code reading it directly gets a fitting colour; with no
  // points it keeps the default white.
  if (!brush.Points.isEmpty())
    brush.Color = brush.Points.front().Color;
  return brush;
}

QBrush TvgBrush::ToQBrush(const QRectF &ARect) const {
  switch (Style) {
  case TvgBrushStyle::None:
    return Qt::NoBrush;
  case TvgBrushStyle::Solid:
    return Color;
  case TvgBrushStyle::Gradient: {
    // The gradient is fixed to the coordinates of ARect, so the resulting brush suits that area
    // only and has to be made again for another one.
    QLinearGradient gradient(ARect.topLeft(), ARect.bottomLeft());
    // QGradient rejects positions outside 0 to 1, so an offset of 1.2 is clamped to 1 instead of
    // losing its colour.
    for (const TvgGradientPoint &point : Points)
      gradient.setColorAt(qBound(0.0, point.Offset, 1.0), point.Color);
    return gradient;
  }
  case TvgBrushStyle::Bitmap: {
    QBrush brush(Bitmap);
    // A null picture has zero width and height, which the scale divides by. Otherwise a 10 x 10
    // picture for a 40 x 20 area is scaled by 4 and 2, with its corner moved to the area's top
    // left.
    if (!Bitmap.isNull())
      brush.setTransform(
          QTransform::fromTranslate(ARect.left(), ARect.top())
              .scale(ARect.width() / Bitmap.width(), ARect.height() / Bitmap.height()));
    return brush;
  }
  }
  return Qt::NoBrush;
}

QColor TvgBrush::MainColor() const {
  if (Style == TvgBrushStyle::Gradient && !Points.isEmpty())
    return Points.front().Color;
  return Color;
}

TvgStyleObject::TvgStyleObject(TvgKind AKind, const QString &AName, QObject *AParent)
    : QObject(AParent), Kind(AKind) {
  setObjectName(AName);
}

// Among children sharing a name the first in child order wins, whereas the registry's Find prefers
// the latest.
TvgStyleObject *TvgStyleObject::FindChild(const QString &AName) const {
  for (TvgStyleObject *child : Children())
    if (child->objectName().compare(AName, Qt::CaseInsensitive) == 0)
      return child;
  return nullptr;
}

QList<TvgStyleObject *> TvgStyleObject::Children() const {
  QList<TvgStyleObject *> result;
  // TvgStyleObject has no Q_OBJECT macro, so dynamic_cast is what tells style objects from other
  // QObject children.
  for (QObject *child : children())
    if (auto *object = dynamic_cast<TvgStyleObject *>(child))
      result.append(object);
  return result;
}

// "IsMouseOver=True;IsPressed=false" holds while the mouse is over and nothing is pressed. One
// malformed or unknown condition makes the whole trigger fail, even if the others hold.
bool TriggerMatches(const QString &ATrigger, const TvgTriggerState &AState) {
  const QStringList conditions = ATrigger.split(u';', Qt::SkipEmptyParts);
  if (conditions.isEmpty())
    return false;
  for (const QString &condition : conditions) {
    const QStringList parts = condition.split(u'=');
    if (parts.size() != 2)
      return false;
    const QString name = parts[0].trimmed().toLower();
    // Anything but "true" counts as false, so "IsPressed=no" asks for the unpressed state.
    const bool wanted = parts[1].trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
    bool actual = false;
    if (name == u"ismouseover")
      actual = AState.IsMouseOver;
    else if (name == u"ispressed")
      actual = AState.IsPressed;
    else if (name == u"isfocused")
      actual = AState.IsFocused;
    else if (name == u"ischecked")
      actual = AState.IsChecked;
    else
      return false;
    if (actual != wanted)
      return false;
  }
  return true;
}

TvgStyleRegistry &TvgStyleRegistry::Instance() {
  static TvgStyleRegistry registry;
  return registry;
}

void TvgStyleRegistry::Register(TvgStyleObject *AObject) {
  if (AObject != nullptr)
    fObjects.append(AObject);
}

void TvgStyleRegistry::Unregister(TvgStyleObject *AObject) {
  fObjects.removeAll(AObject);
}

TvgStyleObject *TvgStyleRegistry::Find(const QString &AName) const {
  // Destroyed objects leave null entries in the list, which are stepped over here.
  for (auto it = fObjects.crbegin(); it != fObjects.crend(); ++it)
    if (!it->isNull() && (*it)->objectName().compare(AName, Qt::CaseInsensitive) == 0)
      return it->data();
  return nullptr;
}

TvgStyleObject *TvgStyleRegistry::FindPath(const QString &APath) const {
  // Empty parts are kept, so even an empty path yields one part for front().
  const QStringList parts = APath.split(u'.');
  TvgStyleObject *object = Find(parts.front());
  for (qsizetype i = 1; object != nullptr && i < parts.size(); ++i)
    object = object->FindChild(parts[i]);
  return object;
}

TvgBrush TvgStyleRegistry::Brush(const QString &AName) const {
  const TvgStyleObject *object = Find(AName);
  // Find looks at names alone: a newer object of another kind with this name hides an older brush
  // and gives the empty one.
  if (object == nullptr || object->Kind != TvgKind::BrushObject)
    return {};
  return object->Fill;
}

QPixmap TvgStyleRegistry::Bitmap(const QString &AName) const {
  const TvgStyleObject *object = Find(AName);
  if (object == nullptr || object->Kind != TvgKind::BitmapObject)
    return {};
  return object->Bitmap;
}

void PaintStyleRect(QPainter &APainter, const QRectF &ARect, const TvgBrush &AFill,
                    const TvgBrush &AStroke, double ARadius, double AStrokeWidth) {
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on the outline, so half its width would fall outside ARect. A stroke of 1
  // moves the shape in by 0.5 on each side.
  const double inset = AStroke.IsVisible() ? AStrokeWidth / 2 : 0;
  const QRectF area = ARect.adjusted(inset, inset, -inset, -inset);
  APainter.setBrush(AFill.ToQBrush(area));
  if (AStroke.IsVisible())
    APainter.setPen(QPen(AStroke.ToQBrush(area), AStrokeWidth));
  else
    APainter.setPen(Qt::NoPen);
  if (ARadius > 0)
    APainter.drawRoundedRect(area, ARadius, ARadius);
  else
    APainter.drawRect(area);
  APainter.restore();
}
