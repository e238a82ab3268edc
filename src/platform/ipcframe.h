// One window message on the wire between two processes.
//
// Frame layout (little-endian, 32-byte header followed by the bytes):
//
//   offset  width  field
//   0       4      magic "QVM1"
//   4       1      kind: 1 post (no answer), 2 send (answer expected),
//                  3 result (the answer to a send)
//   5       3      zero
//   8       4      message identifier (WM_COPYDATA, QuivetFinderCmd, ...)
//   12      4      code: wParam of a command, dwData of a WM_COPYDATA
//   16      8      lParam (signed); in a result frame the result
//   24      4      serial: a send's number, echoed by its result
//   28      4      byte count of what follows (WM_COPYDATA: cbData)
//   32      n      the bytes
//
// A frame that breaks the layout (wrong magic or kind, non-zero padding, a
// byte count over kIpcFrameMaxBytes) cannot be re-synchronised on a byte
// stream, so the reader drops the connection that carried it.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace qvplatform {

enum class IpcFrameKind : uint8_t { Post = 1, Send = 2, Result = 3 };

// No frame of any protocol of the system carries more bytes than this.
constexpr uint32_t kIpcFrameMaxBytes = 64 * 1024;
constexpr int kIpcFrameHeaderSize = 32;

struct IpcFrame {
  IpcFrameKind kind = IpcFrameKind::Post;
  uint32_t msg = 0;
  uint32_t code = 0;
  int64_t lParam = 0;
  uint32_t serial = 0;
  QByteArray bytes;
};

// The fixed part of a frame, readable before any of its bytes arrive.
struct IpcFrameHeader {
  IpcFrameKind kind = IpcFrameKind::Post;
  uint32_t msg = 0;
  uint32_t code = 0;
  int64_t lParam = 0;
  uint32_t serial = 0;
  uint32_t byteCount = 0;
};

// The frame's bytes on the wire.
QByteArray encodeIpcFrame(const IpcFrame &frame);

// The header at the front of `buffer`, which holds at least
// kIpcFrameHeaderSize bytes; nullopt when it breaks the layout.
std::optional<IpcFrameHeader> decodeIpcFrameHeader(const QByteArray &buffer);

// Outcome of taking one frame off the front of a receive buffer.
enum class IpcDecodeStatus { Frame, NeedMore, Malformed };

struct IpcDecodeResult {
  IpcDecodeStatus status = IpcDecodeStatus::NeedMore;
  IpcFrame frame;     // set when status is Frame
  qsizetype used = 0; // bytes of the buffer the frame took
};

// Reads the first frame of `buffer`, which may hold a partial frame.
IpcDecodeResult decodeIpcFrame(const QByteArray &buffer);

// The text of a WM_COPYDATA: the bytes up to the first NUL, or all of them
// when none is there.
QByteArray copyDataText(const QByteArray &bytes);

// The WM_COPYDATA bytes of a text: the text and two NUL bytes.
QByteArray copyDataFromText(const QByteArray &text);

} // namespace qvplatform
