// Attachment thumbnails: scaling into the square, decoding from memory, no file
// for unreadable bytes, and the BMP file that reads back.
#include "testenv.h"

#include "base/files/attachthumbnail.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A picture of the given size, encoded in the given format, all red.
QByteArray EncodedPicture(int AWidth, int AHeight, const char *AFormat) {
  QImage picture(AWidth, AHeight, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, AFormat)) << AFormat;
  return bytes;
}

bool IsCovered(const QImage &AThumb, int AX, int AY) {
  return qAlpha(AThumb.pixel(AX, AY)) != 0;
}

} // namespace

TEST(AttachThumbnail, PictureIsScaledIntoTheSquareByItsLongerSide) {
  struct Case {
    int w, h;
    QRect drawn;
  } cases[] = {
      {100, 50, QRect(0, 9, 38, 19)},  // landscape
      {50, 100, QRect(9, 0, 19, 38)},  // portrait
      {10, 200, QRect(18, 0, 8, 38)},  // s = 2, widened to 8 after the offset
      {300, 300, QRect(0, 0, 38, 38)}, // square fills it
      {76, 1, QRect(0, 19, 38, 8)},    // s = round(0.5) = 0 (halves to even)
      {76, 3, QRect(0, 18, 38, 8)},    // s = round(1.5) = 2
      {0, 10, QRect()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(AttachThumbRect(c.w, c.h), c.drawn) << c.w << "x" << c.h;
}

TEST(AttachThumbnail, MadeFromJpegAndPngBytesInMemory) {
  for (const char *format : {"JPEG", "PNG"}) {
    const QImage thumb = MakeAttachThumbnail(EncodedPicture(100, 50, format));
    ASSERT_FALSE(thumb.isNull()) << format;
    EXPECT_EQ(thumb.size(), QSize(38, 38));
    EXPECT_EQ(thumb.depth(), 32);
    EXPECT_TRUE(IsCovered(thumb, 19, 18)) << format; // inside the drawn band y 9..27
    EXPECT_FALSE(IsCovered(thumb, 19, 2)) << format; // border above it
    EXPECT_FALSE(IsCovered(thumb, 19, 35)) << format;
  }
}

TEST(AttachThumbnail, UnreadableBytesMakeNoThumbnailAndNoFile) {
  EXPECT_TRUE(MakeAttachThumbnail(QByteArray("not a picture")).isNull());
  EXPECT_TRUE(MakeAttachThumbnail(QByteArray()).isNull());
  const QString file = qvtest::makeTempDir() + QStringLiteral("/1.bmp");
  EXPECT_FALSE(SaveAttachThumbnail(QImage(), file));
  EXPECT_FALSE(QFile::exists(file));
}

TEST(AttachThumbnail, SavedAsABmpFileThatReadsBack) {
  const QString file = qvtest::makeTempDir() + QStringLiteral("/7.bmp");
  const QImage thumb = MakeAttachThumbnail(EncodedPicture(50, 100, "PNG"));
  ASSERT_TRUE(SaveAttachThumbnail(thumb, file));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.read(2), QByteArray("BM"));
  const QImage back(file);
  EXPECT_EQ(back.size(), QSize(38, 38));
  // The border the picture leaves stays transparent (the panel shows no
  // black bars beside the picture), and the picture keeps its colour.
  EXPECT_FALSE(IsCovered(back, 2, 19)) << std::hex << back.pixel(2, 19);
  EXPECT_FALSE(IsCovered(back, 35, 19)) << std::hex << back.pixel(35, 19);
  EXPECT_EQ(back.pixel(19, 19), qRgba(255, 0, 0, 255)) << std::hex << back.pixel(19, 19);
  EXPECT_EQ(saved.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadUser | QFileDevice::WriteUser)
      << "a thumbnail shows note data: private to its owner";
}
