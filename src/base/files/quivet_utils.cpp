/*
 * Independent helpers for checking, formatting, hashing and filtering text, reading a file's size
 * and starting the desktop's opener. They share no changing state, only constant tables built on
 * first use.
 */
#include "base/files/quivet_utils.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtEndian>

#include <sys/stat.h>

namespace {

QString formatScaled(int64_t size, int64_t unit, const QString &suffix) {
  QLocale locale;
  // Without this, values of 1000 and more would carry a group separator: 1,048,575 bytes are below
  // one MB and come out as "1024 KB".
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString number = locale.toString(static_cast<double>(size) / static_cast<double>(unit), 'f', 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    // Drops needless decimals: 1,536 bytes go from "1.50" to "1.5", 2,048 from "2.00" through "2."
    // to "2". The enclosing test for a decimal point keeps zeros of a whole number from being cut.
    while (number.endsWith(u'0'))
      number.chop(1);
    if (number.endsWith(point))
      number.chop(point.size());
  }
  return number + u' ' + suffix;
}

bool isFileNameForbidden(QChar c) {
  static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
  return c.unicode() < 0x20 || forbidden.contains(c);
}

} // namespace

bool IsValidEmailAddress(const QString &Text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern.match(Text).hasMatch();
}

int64_t GetFileSizeByName(const QString &Path) {
  struct stat st {};
  // stat follows symbolic links, so a link reports its target's size and a dangling link gives -1.
  if (Path.isEmpty() || ::stat(Path.toUtf8().constData(), &st) != 0)
    return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

QString FormatFileSizeText(int64_t Size) {
  constexpr int64_t KB = 1024;
  constexpr int64_t MB = KB * 1024;
  constexpr int64_t GB = MB * 1024;
  if (Size >= GB)
    return formatScaled(Size, GB, QStringLiteral("GB"));
  if (Size >= MB)
    return formatScaled(Size, MB, QStringLiteral("MB"));
  if (Size >= KB)
    return formatScaled(Size, KB, QStringLiteral("KB"));
  return Size != 0 ? QStringLiteral("1KB") : QStringLiteral("0KB");
}

// The text's own UTF-16 is hashed in place where it is little-endian
// already: a sync or an import hashes every body it stores.
QString StringMD5Hex(const QString &Text) {
  // Declared outside the branch because the view may point into it and must stay valid until the
  // hash is taken.
  QByteArray swapped;
  QByteArrayView bytes(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
  if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
    swapped.resize(Text.size() * 2);
    qToLittleEndian<char16_t>(Text.utf16(), Text.size(), swapped.data());
    bytes = swapped;
  }
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

void ShellOpen(const QString &Text) {
  if (Text.trimmed().isEmpty())
    return;
  // The text travels as one list element, so blanks in it do not split it into several arguments.
  QProcess::startDetached(QStringLiteral("xdg-open"), {Text});
}

QString RemoveCharsInSet(const QString &Text) {
  QString result;
  result.reserve(Text.size());
  for (const QChar c : Text) {
    if (!isFileNameForbidden(c))
      result += c;
  }
  return result;
}
