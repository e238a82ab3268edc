// Tagged values of the own export container (sfds.h).
//
// A tagged value is one tag byte and the value in little-endian order:
//
//   tag  name          value bytes
//    2   vaInt8        1-byte signed
//    3   vaInt16       2-byte signed
//    4   vaInt32       4-byte signed
//    6   vaString      1-byte length, that many bytes of text
//   10   vaBinary      a tagged integer (2, 3 or 4) byte count, the bytes
//   12   vaLString     4-byte length, that many bytes of text
//   17   vaDate        8-byte IEEE double (day count)
//   18   vaWString     4-byte count of UTF-16 units, the units (read only)
//   19   vaInt64       8-byte signed
//   20   vaUTF8String  4-byte byte count, UTF-8 bytes (read only here)
//
// Writing picks the smallest integer tag whose signed range holds the value;
// a 64-bit value that fits in 32 bits is written as an integer.  Text is
// held in the system code page, which is UTF-8 on this platform, so a string
// is always tags 6 (under 256 bytes) or 12.
//
// Reading never trusts a length: every count is checked against the bytes
// that are left before anything is allocated, and a short buffer or a tag
// that does not fit the value raises ESFDSException with the stream-reading
// messages of sfds_consts.h.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// The failure of everything in the container code; Message() is the text
// for the user.
class ESFDSException : public std::runtime_error {
public:
  explicit ESFDSException(const QString &AMessage)
      : std::runtime_error(AMessage.toStdString()), fMessage(AMessage) {}
  const QString &Message() const { return fMessage; }

private:
  QString fMessage;
};
class ESFDSDecompressionError : public ESFDSException {
  using ESFDSException::ESFDSException;
};
class ESFDSNilSourceStream : public ESFDSException {
  using ESFDSException::ESFDSException;
};
class ESFDSInvalidStreamOperation : public ESFDSException {
  using ESFDSException::ESFDSException;
};
class ESFDSUserAbortedOperation : public ESFDSException {
  using ESFDSException::ESFDSException;
};

namespace sfds {

enum TValueType : uint8_t {
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaBinary = 10,
  vaLString = 12,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20
};

// Appends tagged values to a byte buffer.
class TValueWriter {
public:
  void WriteInteger(int32_t AValue);
  void WriteInt64(int64_t AValue);
  void WriteString(const QString &AValue);
  void WriteDate(double AValue);
  void WriteBinary(const QByteArray &AValue);
  // Raw bytes with no tag (the record marker, a digest).
  void WriteRaw(const QByteArray &ABytes) { fData.append(ABytes); }
  const QByteArray &Data() const { return fData; }

private:
  template <class T> void WriteLE(T AValue);
  QByteArray fData;
};

// Reads tagged values from a byte buffer it does not own.
class TValueReader {
public:
  explicit TValueReader(const QByteArray &AData, qsizetype APos = 0) : fData(AData), fPos(APos) {}

  int32_t ReadInteger();
  int64_t ReadInt64();
  QString ReadString();
  double ReadDate();
  QByteArray ReadBinary();
  // Exactly ACount raw bytes.
  QByteArray ReadRaw(qsizetype ACount);
  qsizetype Position() const { return fPos; }
  qsizetype Left() const { return fData.size() - fPos; }

private:
  uint8_t ReadTag();
  template <class T> T ReadLE();
  int32_t ReadIntegerOfTag(uint8_t ATag);
  QString ReadText(qsizetype AByteCount);

  const QByteArray &fData;
  qsizetype fPos;
};

} // namespace sfds
