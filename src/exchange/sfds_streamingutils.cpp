// Tagged values of the own export container; see sfds_streamingutils.h.
#include "exchange/sfds_streamingutils.h"

#include "exchange/sfds_consts.h"

#include <bit>
#include <cstring>
#include <limits>

// Turns integers, strings, dates and binary blocks into tag-prefixed bytes and back. Writing
// appends to one growing buffer; reading takes a tag, picks the width from it and fetches the
// bytes through ReadRaw, the one place that checks bounds and moves the position. Values carry no
// names, so they must be read in the order they were written. A failed read throws and does not
// rewind over a tag or length already consumed.
static_assert(std::endian::native == std::endian::little,
              "tagged values are copied byte for byte as little-endian");

namespace sfds {
namespace {

[[noreturn]] void ThrowInvalidValue() {
  throw ESFDSException(QString::fromLatin1(SInvalidPropertyValue));
}

} // namespace

template <class T> void TValueWriter::WriteLE(T AValue) {
  fData.append(reinterpret_cast<const char *>(&AValue), sizeof(T));
}

// 127 becomes the bytes 2, 127; 128 no longer fits a signed byte and becomes 3, 128, 0; 40000
// takes tag 4 and four bytes.
void TValueWriter::WriteInteger(int32_t AValue) {
  if (AValue >= std::numeric_limits<int8_t>::min() &&
      AValue <= std::numeric_limits<int8_t>::max()) {
    fData.append(char(vaInt8));
    WriteLE<int8_t>(static_cast<int8_t>(AValue));
  } else if (AValue >= std::numeric_limits<int16_t>::min() &&
             AValue <= std::numeric_limits<int16_t>::max()) {
    fData.append(char(vaInt16));
    WriteLE<int16_t>(static_cast<int16_t>(AValue));
  } else {
    fData.append(char(vaInt32));
    WriteLE<int32_t>(AValue);
  }
}

void TValueWriter::WriteInt64(int64_t AValue) {
  if (AValue >= std::numeric_limits<int32_t>::min() &&
      AValue <= std::numeric_limits<int32_t>::max()) {
    // Small values get the same bytes as from WriteInteger, so ReadInt64 has to accept the integer
    // tags too; 3000000000 is past the 32-bit range and gets tag 19.
    WriteInteger(static_cast<int32_t>(AValue));
    return;
  }
  fData.append(char(vaInt64));
  WriteLE<int64_t>(AValue);
}

void TValueWriter::WriteString(const QString &AValue) {
  const QByteArray bytes = AValue.toUtf8();
  // The limit counts UTF-8 bytes, not characters: 200 letters of two bytes each make 400 bytes and
  // need the long form.
  if (bytes.size() < 256) {
    fData.append(char(vaString));
    WriteLE<uint8_t>(static_cast<uint8_t>(bytes.size()));
  } else {
    fData.append(char(vaLString));
    WriteLE<int32_t>(static_cast<int32_t>(bytes.size()));
  }
  fData.append(bytes);
}

void TValueWriter::WriteDate(double AValue) {
  fData.append(char(vaDate));
  WriteLE<double>(AValue);
}

void TValueWriter::WriteBinary(const QByteArray &AValue) {
  fData.append(char(vaBinary));
  // The count is itself a tagged value, so a 16-byte block starts 10, 2, 16.
  WriteInteger(static_cast<int32_t>(AValue.size()));
  fData.append(AValue);
}

QByteArray TValueReader::ReadRaw(qsizetype ACount) {
  // Must come before mid, which would silently return fewer bytes. Comparing with Left() also
  // avoids adding an unchecked count to fPos.
  if (ACount < 0 || ACount > Left())
    throw ESFDSException(QString::fromLatin1(SReadError));
  QByteArray bytes = fData.mid(fPos, ACount);
  fPos += ACount;
  return bytes;
}

template <class T> T TValueReader::ReadLE() {
  const QByteArray bytes = ReadRaw(sizeof(T));
  T value;
  // Copied rather than cast, because the bytes need not be aligned for T.
  std::memcpy(&value, bytes.constData(), sizeof(T));
  return value;
}

uint8_t TValueReader::ReadTag() {
  return ReadLE<uint8_t>();
}

int32_t TValueReader::ReadIntegerOfTag(uint8_t ATag) {
  switch (ATag) {
  case vaInt8:
    return ReadLE<int8_t>();
  case vaInt16:
    return ReadLE<int16_t>();
  case vaInt32:
    return ReadLE<int32_t>();
  default:
    ThrowInvalidValue();
  }
}

int32_t TValueReader::ReadInteger() {
  return ReadIntegerOfTag(ReadTag());
}

int64_t TValueReader::ReadInt64() {
  const uint8_t tag = ReadTag();
  if (tag == vaInt64)
    return ReadLE<int64_t>();
  return ReadIntegerOfTag(tag);
}

QString TValueReader::ReadText(qsizetype AByteCount) {
  return QString::fromUtf8(ReadRaw(AByteCount));
}

QString TValueReader::ReadString() {
  switch (ReadTag()) {
  case vaString:
    return ReadText(ReadLE<uint8_t>());
  case vaLString:
  case vaUTF8String:
    return ReadText(ReadLE<int32_t>());
  case vaWString: {
    const int64_t units = ReadLE<int32_t>();
    // The count is widened to 64 bits so that doubling cannot overflow; a negative one is passed
    // as -1, which ReadRaw refuses.
    const QByteArray bytes = ReadRaw(units < 0 ? -1 : units * 2);
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), units);
  }
  default:
    ThrowInvalidValue();
  }
}

double TValueReader::ReadDate() {
  if (ReadTag() != vaDate)
    ThrowInvalidValue();
  return ReadLE<double>();
}

QByteArray TValueReader::ReadBinary() {
  if (ReadTag() != vaBinary)
    ThrowInvalidValue();
  // A negative count passes ReadInteger but is refused by ReadRaw.
  return ReadRaw(ReadInteger());
}

} // namespace sfds
