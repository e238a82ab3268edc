#include "base/files/attachthumbnail.h"

#include "platform/filewriters.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>

QRect AttachThumbRect(int AWidth, int AHeight) {
  if (AWidth <= 0 || AHeight <= 0)
    return {};
  const double ratio = static_cast<double>(std::min(AWidth, AHeight)) / std::max(AWidth, AHeight);
  // std::nearbyint rounds halves to even in the default rounding mode.
  const int s = static_cast<int>(std::nearbyint(ratio * AttachThumbSize));
  const int offset = (AttachThumbSize - s) / 2;
  const int side = std::max(s, AttachThumbMinSide);
  if (AWidth < AHeight)
    return {offset, 0, side, AttachThumbSize};
  return {0, offset, AttachThumbSize, side};
}

QImage MakeAttachThumbnail(const QImage &APicture) {
  const QRect target = AttachThumbRect(APicture.width(), APicture.height());
  if (target.isEmpty())
    return {};
  QImage thumb(AttachThumbSize, AttachThumbSize, QImage::Format_ARGB32);
  if (thumb.isNull())
    return {};
  thumb.fill(Qt::transparent);
  QPainter painter(&thumb);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, APicture);
  painter.end();
  return thumb;
}

QImage MakeAttachThumbnail(const QByteArray &APictureBytes) {
  QImage picture;
  if (!picture.loadFromData(APictureBytes))
    return {};
  return MakeAttachThumbnail(picture);
}

namespace {

void AppendLE16(QByteArray &AOut, quint16 AValue) {
  char bytes[2];
  qToLittleEndian(AValue, bytes);
  AOut.append(bytes, 2);
}
void AppendLE32(QByteArray &AOut, quint32 AValue) {
  char bytes[4];
  qToLittleEndian(AValue, bytes);
  AOut.append(bytes, 4);
}

// A 32-bit BMP file of AImage with its alpha: a version 4 info header whose
// bit fields name the alpha byte.  The image library's own BMP writer
// writes 24 bits a pixel, which turns the transparent border into black
// bars.
QByteArray BmpWithAlpha(const QImage &AImage) {
  constexpr quint32 kFileHeaderSize = 14;
  constexpr quint32 kInfoHeaderSize = 108;
  constexpr quint32 kBitFields = 3;
  constexpr quint32 kSrgb = 0x73524742; // 'sRGB'
  constexpr quint32 kPixelsPerMetre = 2835;
  const QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
  const quint32 pixelBytes = quint32(image.width()) * quint32(image.height()) * 4;
  QByteArray out;
  out.reserve(int(kFileHeaderSize + kInfoHeaderSize + pixelBytes));
  out.append("BM", 2);
  AppendLE32(out, kFileHeaderSize + kInfoHeaderSize + pixelBytes);
  AppendLE32(out, 0);
  AppendLE32(out, kFileHeaderSize + kInfoHeaderSize);
  AppendLE32(out, kInfoHeaderSize);
  AppendLE32(out, quint32(image.width()));
  AppendLE32(out, quint32(image.height())); // rows bottom up
  AppendLE16(out, 1);
  AppendLE16(out, 32);
  AppendLE32(out, kBitFields);
  AppendLE32(out, pixelBytes);
  AppendLE32(out, kPixelsPerMetre);
  AppendLE32(out, kPixelsPerMetre);
  AppendLE32(out, 0); // colours used
  AppendLE32(out, 0); // colours important
  for (quint32 mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
    AppendLE32(out, mask);
  AppendLE32(out, kSrgb);
  for (int i = 0; i < 12; ++i) // end points and gamma, unused with sRGB
    AppendLE32(out, 0);
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      AppendLE32(out, row[x]);
  }
  return out;
}

} // namespace

bool SaveAttachThumbnail(const QImage &AThumb, const QString &AFileName) {
  if (AThumb.isNull() || AFileName.isEmpty())
    return false;
  return qvplatform::WriteFileAtomically(AFileName, BmpWithAlpha(AThumb));
}
