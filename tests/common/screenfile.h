// What the virtual X server of tests/common/xvfbtest.sh shows on its
// screen, read from the server's framebuffer, which the script keeps in a
// file and names in $QVTEST_SCREEN_FILE.
//
// This is the screen as a person sees it.  An image of the root window
// (xwd -root, QScreen::grabWindow(0, ...)) is not: the X server leaves the
// contents of a window of another depth than the root's undefined in it, and
// the virtual server answers black there while its screen shows the window.
//
// The file is an XWD image: a header of big-endian 32-bit fields (its size
// first, the rest of it a name), the colour map of 12-byte entries, then
// the pixels as the server stores them.
#pragma once

#include <QFile>
#include <QImage>
#include <QtEndian>

namespace qvtest {

// The screen now; a null image without a screen file, or when the file is
// not a true-colour screen of 32 bits per pixel in this machine's byte
// order.
inline QImage ScreenFromFile() {
  QFile file(qEnvironmentVariable("QVTEST_SCREEN_FILE"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  constexpr int kFields = 25;
  if (bytes.size() < 4 * kFields)
    return {};
  auto field = [&bytes](int AIndex) {
    return qFromBigEndian<quint32>(bytes.constData() + 4 * AIndex);
  };
  constexpr quint32 kZPixmap = 2;
  constexpr quint32 kLsbFirst = 0;
  const quint32 width = field(4);
  const quint32 height = field(5);
  const quint32 bytesPerLine = field(12);
  const qint64 pixels = qint64(field(0)) + qint64(field(19)) * 12;
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if (field(2) != kZPixmap || field(7) != (littleEndian ? kLsbFirst : 1) || field(11) != 32 ||
      field(14) != 0xff0000 || field(15) != 0xff00 || field(16) != 0xff || width == 0 ||
      height == 0 || bytesPerLine < 4 * width || width > 65535 || height > 65535 ||
      pixels + qint64(bytesPerLine) * height > bytes.size())
    return {};
  return QImage(reinterpret_cast<const uchar *>(bytes.constData() + pixels), int(width),
                int(height), int(bytesPerLine), QImage::Format_RGB32)
      .copy();
}

} // namespace qvtest
