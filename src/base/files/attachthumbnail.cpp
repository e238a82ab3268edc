#include "base/files/attachthumbnail.h"

#include <QPainter>
#include <QSaveFile>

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

bool SaveAttachThumbnail(const QImage &AThumb, const QString &AFileName) {
  if (AThumb.isNull() || AFileName.isEmpty())
    return false;
  QSaveFile file(AFileName);
  // A thumbnail shows note data: private whatever the folder's mode.
  if (!file.open(QIODevice::WriteOnly) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return false;
  if (!AThumb.save(&file, "BMP")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
