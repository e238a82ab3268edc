// Encoding and decoding of inter-process frames; the layout is in ipcframe.h.
#include "platform/ipcframe.h"

#include <QtEndian>

#include <cstring>

namespace qvplatform {

namespace {

// Converts frames to the bytes sent on the stream and back, keeping no state between calls. All
// layout checks sit in the header decoder; the whole-frame decoder runs it before it compares the
// buffered length with the byte count, so a bad header is reported without waiting for its
// payload. The two text helpers at the end work on the payload alone.
constexpr char kMagic[4] = {'Q', 'V', 'M', '1'};

bool isKnownKind(uint8_t kind) {
  return kind >= uint8_t(IpcFrameKind::Post) && kind <= uint8_t(IpcFrameKind::Result);
}

} // namespace

QByteArray encodeIpcFrame(const IpcFrame &frame) {
  // The zero fill also supplies bytes 5 to 7, which are not written below and which the decoder
  // requires to be zero.
  QByteArray out(kIpcFrameHeaderSize, '\0');
  uchar *p = reinterpret_cast<uchar *>(out.data());
  std::memcpy(p, kMagic, 4);
  p[4] = uint8_t(frame.kind);
  qToLittleEndian<quint32>(frame.msg, p + 8);
  qToLittleEndian<quint32>(frame.code, p + 12);
  qToLittleEndian<qint64>(frame.lParam, p + 16);
  qToLittleEndian<quint32>(frame.serial, p + 24);
  qToLittleEndian<quint32>(quint32(frame.bytes.size()), p + 28);
  out.append(frame.bytes);
  return out;
}

std::optional<IpcFrameHeader> decodeIpcFrameHeader(const QByteArray &buffer) {
  // A short buffer gives the same nullopt as a malformed one, so a caller that needs to tell them
  // apart checks the length first, as decodeIpcFrame does.
  if (buffer.size() < kIpcFrameHeaderSize)
    return std::nullopt;
  const uchar *p = reinterpret_cast<const uchar *>(buffer.constData());
  const uint32_t count = qFromLittleEndian<quint32>(p + 28);
  if (std::memcmp(p, kMagic, 4) != 0 || !isKnownKind(p[4]) || p[5] || p[6] || p[7] ||
      count > kIpcFrameMaxBytes)
    return std::nullopt;
  return IpcFrameHeader{IpcFrameKind(p[4]),
                        qFromLittleEndian<quint32>(p + 8),
                        qFromLittleEndian<quint32>(p + 12),
                        qFromLittleEndian<qint64>(p + 16),
                        qFromLittleEndian<quint32>(p + 24),
                        count};
}

IpcDecodeResult decodeIpcFrame(const QByteArray &buffer) {
  IpcDecodeResult result;
  if (buffer.size() < kIpcFrameHeaderSize)
    return result;
  const std::optional<IpcFrameHeader> header = decodeIpcFrameHeader(buffer);
  if (!header) {
    result.status = IpcDecodeStatus::Malformed;
    return result;
  }
  // With a byte count of 5, used is 37: a buffer of 36 bytes still needs more, and one of 40
  // yields the frame and leaves 3 bytes for the next.
  const qsizetype used = kIpcFrameHeaderSize + qsizetype(header->byteCount);
  if (buffer.size() < used)
    return result;
  result.status = IpcDecodeStatus::Frame;
  result.frame =
      IpcFrame{header->kind,   header->msg,    header->code,
               header->lParam, header->serial, buffer.mid(kIpcFrameHeaderSize, header->byteCount)};
  result.used = used;
  return result;
}

QByteArray copyDataText(const QByteArray &bytes) {
  const qsizetype nul = bytes.indexOf('\0');
  return nul < 0 ? bytes : bytes.left(nul);
}

QByteArray copyDataFromText(const QByteArray &text) {
  QByteArray bytes = text;
  bytes.append(2, '\0');
  return bytes;
}

} // namespace qvplatform
