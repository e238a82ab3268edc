// The default theme's pictures; see themeart.h.
#include "ui/theme/themeart.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

namespace themeart {

namespace {

// Paints small interface pictures with QPainter and hands each back as a pixmap. A picture routine
// takes a clear pixmap from Canvas, turns smoothing on with BeginArt, and then paints in logical
// coordinates, which the pixmap's device pixel ratio maps onto the doubled pixel grid. No state is
// kept between calls, so the same arguments give the same picture again. WriteDefaultImages runs
// some of these routines and scales their results back down before saving them as PNG.
constexpr qreal kScale = 2; // drawn at twice the size, shown at 1:1 logical size

// The ratio has to be set before a QPainter opens on the pixmap, because the painter takes its
// scale from it. Canvas(16, 16) holds 32 x 32 pixels, yet callers paint from 0 to 16.
QPixmap Canvas(int AWidth, int AHeight) {
  QPixmap pixmap(AWidth * kScale, AHeight * kScale);
  pixmap.setDevicePixelRatio(kScale);
  // A new QPixmap has undefined contents; without this fill they would show wherever a picture
  // leaves its ground unpainted.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void BeginArt(QPainter &APainter) {
  APainter.setRenderHint(QPainter::Antialiasing);
  APainter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The normal state is tested first, so the close button has no ground of its own either until the
// mouse reaches it. Close then turns an opaque red, while the others get a thin veil of white or
// black that lightens or darkens whatever lies below.
QColor ButtonBackground(CaptionGlyph AGlyph, ButtonState AState) {
  if (AState == ButtonState::Normal)
    return Qt::transparent;
  if (AGlyph == CaptionGlyph::Close)
    return AState == ButtonState::Hover ? QColor(0xe8, 0x48, 0x3f) : QColor(0xc0, 0x32, 0x2b);
  return AState == ButtonState::Hover ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 45);
}

void DrawGlyph(QPainter &APainter, CaptionGlyph AGlyph, QPointF ACentre) {
  APainter.setBrush(Qt::NoBrush);
  APainter.setPen(
      QPen(QColor(255, 255, 255, 240), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Half the glyph's extent: shapes reach 4.5 units either side of ACentre, 9 in all.
  const qreal r = 4.5;
  switch (AGlyph) {
  case CaptionGlyph::Close:
    APainter.drawLine(ACentre + QPointF(-r, -r), ACentre + QPointF(r, r));
    APainter.drawLine(ACentre + QPointF(-r, r), ACentre + QPointF(r, -r));
    break;
  case CaptionGlyph::Max:
    APainter.drawRect(QRectF(ACentre - QPointF(r, r), QSizeF(2 * r, 2 * r)));
    break;
  case CaptionGlyph::Restore:
    // The front square is 7 x 7 and sits low and left, from (-4.5, -2.5) to (2.5, 4.5) around the
    // centre. That leaves two units above and to the right for the edges of the square behind it.
    APainter.drawRect(QRectF(ACentre - QPointF(r, r - 2), QSizeF(2 * r - 2, 2 * r - 2)));
    APainter.drawPolyline(QPolygonF(
        {ACentre + QPointF(-r + 2, -r + 2 - 2), ACentre + QPointF(-r + 2, -r),
         ACentre + QPointF(r, -r), ACentre + QPointF(r, r - 2), ACentre + QPointF(r - 2, r - 2)}));
    break;
  case CaptionGlyph::Min:
    APainter.drawLine(ACentre + QPointF(-r, 0.5), ACentre + QPointF(r, 0.5));
    break;
  case CaptionGlyph::Menu:
    // Three bars, at -3.5, 0 and 3.5 from the centre.
    for (int i = -1; i <= 1; ++i)
      APainter.drawLine(ACentre + QPointF(-r, i * 3.5), ACentre + QPointF(r, i * 3.5));
    break;
  }
}

} // namespace

QPixmap CaptionButton(CaptionGlyph AGlyph, ButtonState AState) {
  const int width = AGlyph == CaptionGlyph::Close ? 40 : 30;
  QPixmap pixmap = Canvas(width, 26);
  QPainter painter(&pixmap);
  BeginArt(painter);
  // The ground goes down before the glyph, which would otherwise be tinted by it or covered.
  painter.fillRect(QRectF(0, 0, width, 26), ButtonBackground(AGlyph, AState));
  DrawGlyph(painter, AGlyph, QPointF(width / 2.0, 13));
  return pixmap;
}

QPixmap NewCategoryButton(ButtonState AState) {
  QPixmap pixmap = Canvas(16, 16);
  QPainter painter(&pixmap);
  BeginArt(painter);
  // Hover and Active share one ink colour and differ only in this tile; Normal draws the plus
  // alone.
  if (AState != ButtonState::Normal) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(AState == ButtonState::Hover ? QColor(255, 255, 255, 200)
                                                  : QColor(0x5f, 0xa4, 0xd2, 70));
    painter.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
  }
  const QColor ink =
      AState == ButtonState::Normal ? QColor(0x7a, 0x82, 0x8c) : QColor(0x3f, 0x8a, 0xc0);
  painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(8, 3.5), QPointF(8, 12.5));
  painter.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
  return pixmap;
}

// Every measure is a fraction of ASize, so the proportions hold at other sizes. With ASize 25 the
// tile runs from 1.5 to 23.5 and its corners have a radius of 5.5.
QPixmap Logo(int ASize) {
  QPixmap pixmap = Canvas(ASize, ASize);
  QPainter painter(&pixmap);
  BeginArt(painter);
  const qreal s = ASize;
  // A rounded green tile with a white leaf and its vein.
  QLinearGradient tile(0, 0, 0, s);
  tile.setColorAt(0, QColor(0x6c, 0xc6, 0x4a));
  tile.setColorAt(1, QColor(0x2f, 0x93, 0x3a));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tile);
  painter.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.22, s * 0.22);
  // Two curves form the leaf: one from the stem at the lower left to the tip at the upper right,
  // the other back to the starting point, which closes the outline for filling.
  QPainterPath leaf;
  leaf.moveTo(s * 0.26, s * 0.76);
  leaf.cubicTo(s * 0.20, s * 0.40, s * 0.46, s * 0.22, s * 0.78, s * 0.22);
  leaf.cubicTo(s * 0.80, s * 0.56, s * 0.58, s * 0.78, s * 0.26, s * 0.76);
  painter.setBrush(QColor(255, 255, 255, 245));
  painter.drawPath(leaf);
  painter.setPen(QPen(QColor(0x2f, 0x93, 0x3a), s * 0.05, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(s * 0.27, s * 0.75), QPointF(s * 0.66, s * 0.36));
  return pixmap;
}

QPixmap CheckBox(bool AChecked) {
  QPixmap pixmap = Canvas(17, 18);
  QPainter painter(&pixmap);
  BeginArt(painter);
  // The half-unit offsets make the one-unit outline cover whole units: the left edge, centred on
  // 1.5, fills 1 to 2.
  const QRectF box(1.5, 2.5, 14, 14);
  painter.setPen(QPen(AChecked ? QColor(0x5f, 0xa4, 0xd2) : QColor(0xb5, 0xbe, 0xc6), 1));
  painter.setBrush(AChecked ? QColor(0x5f, 0xa4, 0xd2) : QColor(0xfd, 0xfd, 0xfd));
  painter.drawRoundedRect(box, 2.5, 2.5);
  if (AChecked) {
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4.8, 9.6), QPointF(7.6, 12.4), QPointF(12.4, 6.4)}));
  }
  return pixmap;
}

QPixmap DropDownArrow() {
  QPixmap pixmap = Canvas(15, 15);
  QPainter painter(&pixmap);
  BeginArt(painter);
  painter.setPen(QPen(QColor(0x70, 0x78, 0x80), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(7.5, 9.5), QPointF(11, 6)}));
  return pixmap;
}

QPixmap SubMenuAnchor() {
  QPixmap pixmap = Canvas(11, 11);
  QPainter painter(&pixmap);
  BeginArt(painter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x60, 0x68, 0x70));
  painter.drawPolygon(QPolygonF({QPointF(3.5, 2), QPointF(8, 5.5), QPointF(3.5, 9)}));
  return pixmap;
}

bool WriteDefaultImages(const QString &AFolder) {
  if (!QDir().mkpath(AFolder))
    return false;
  // The file names are appended directly to this text, so it must end in a slash.
  const QString folder = AFolder.endsWith(u'/') ? AFolder : AFolder + u'/';
  // Files are written at 1:1 so that a reader that knows nothing of device
  // pixel ratios gets the logical size.
  const auto save = [&](const QPixmap &APixmap, const char *AName) {
    // Scaling goes by pixels: the 50 x 50 pixels of Logo(25) become a 25 x 25 file.
    const QImage image = APixmap.toImage().scaled(APixmap.deviceIndependentSize().toSize(),
                                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.save(folder + QLatin1String(AName), "PNG");
  };
  // The chain stops at the first file that fails; those written before it stay in the folder.
  return save(Logo(25), "logo.png") && save(CheckBox(false), "checkbox.png") &&
         save(CheckBox(true), "checkbox_active.png") && save(DropDownArrow(), "dropdown_arrow.png");
}

} // namespace themeart
