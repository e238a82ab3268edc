// The thumbnail picture of an image attachment.
//
// A thumbnail is a 38 x 38 picture, 32 bits a pixel, with the image scaled
// into it, its longer side filling the square:
//
//   s = round(shorter side / longer side * 38), halves to even
//   portrait (W < H): drawn at x = (38 - s) / 2, y = 0, s wide, 38 high
//   otherwise:        drawn at x = 0, y = (38 - s) / 2, 38 wide, s high
//
// The offset is computed from s; a drawn side below 8 pixels is then
// widened to 8 (so a 10 x 200 picture is drawn 8 wide at x = 18).  The part
// of the square the image leaves uncovered stays fully transparent.  The
// attachment store makes it from the attachment's bytes in memory and
// writes it as a BMP file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

constexpr int AttachThumbSize = 38;
constexpr int AttachThumbMinSide = 8;

// Where a picture of AWidth x AHeight is drawn in the thumbnail; an empty
// rectangle when either side is not positive.
QRect AttachThumbRect(int AWidth, int AHeight);

// The thumbnail of APicture; a null image when the picture is null or
// has no area.
QImage MakeAttachThumbnail(const QImage &APicture);

// The thumbnail of the picture encoded in APictureBytes (any format the
// image library reads, JPEG and PNG among them); a null image when the bytes
// are no readable picture.
QImage MakeAttachThumbnail(const QByteArray &APictureBytes);

// Writes AThumb to AFileName as a 32-bit BMP file that keeps its alpha, of
// mode 0600, replacing it only once the whole file is written; false for a
// null image or a failed write.
bool SaveAttachThumbnail(const QImage &AThumb, const QString &AFileName);
