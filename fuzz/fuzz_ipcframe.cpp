// The frames of the programs' message sockets: any receive buffer is taken
// apart frame by frame as the socket reader does, until it needs more bytes
// or breaks the layout.  Checks: a frame read encodes again to exactly the
// bytes it was read from; a buffer is refused only where its header breaks
// the layout, and more is asked for only while a frame is incomplete; a
// WM_COPYDATA text read from a frame's bytes comes back from its own bytes.
#include "fuzzenv.h"

#include "platform/ipcframe.h"

namespace {

using namespace qvplatform;

void CheckCopyDataText(const QByteArray &ABytes) {
  const QByteArray text = copyDataText(ABytes);
  if (text.contains('\0') || copyDataText(copyDataFromText(text)) != text)
    qvfuzz::Finding("a copy-data text does not come back from its own bytes");
}

// Takes one frame off the front of ABuffer; false when no whole frame is
// there.
bool TakeFrame(QByteArray &ABuffer) {
  const IpcDecodeResult decoded = decodeIpcFrame(ABuffer);
  const std::optional<IpcFrameHeader> header = decodeIpcFrameHeader(ABuffer);
  if (decoded.status == IpcDecodeStatus::Malformed) {
    if (header || ABuffer.size() < kIpcFrameHeaderSize)
      qvfuzz::Finding("a buffer refused whose header keeps the layout");
    return false;
  }
  if (decoded.status == IpcDecodeStatus::NeedMore) {
    if (header && ABuffer.size() >= kIpcFrameHeaderSize + qsizetype(header->byteCount))
      qvfuzz::Finding("more bytes asked for behind a whole frame");
    return false;
  }
  if (decoded.used < kIpcFrameHeaderSize || decoded.used > ABuffer.size() ||
      encodeIpcFrame(decoded.frame) != ABuffer.left(decoded.used))
    qvfuzz::Finding("a frame does not encode to the bytes it was read from");
  CheckCopyDataText(decoded.frame.bytes);
  ABuffer.remove(0, decoded.used);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray buffer = qvfuzz::Bytes(data, size);
  while (TakeFrame(buffer)) {
  }
  return 0;
}
