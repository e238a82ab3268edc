// Judging a 7z header before the archive reader sees it
// (qvextract7zheader.h).
#include "desktop/qvextract7zheader.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace {

// Walks the metadata of a 7z file without unpacking anything and refuses one whose counts or sizes
// exceed what its bytes could hold. Judge7zHeader reads the fixed 32-byte start, loads the header
// it points to and hands it to a THeaderWalk. The section functions share that one walk and its
// position, so each must consume its section exactly, end mark included, before the next reads its
// id. A failed read comes back as nullopt or false and ends in refusal.
constexpr int64_t StartHeaderSize = 32;
const QByteArray Signature("7z\xBC\xAF\x27\x1C", 6);

// kSize and kCRC occur in more than one section, so an id has a meaning only together with the
// function that reads it.
enum TPropertyID : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEncodedHeader = 0x17,
};

// A reader of the header's bytes; every read past the end fails the walk.
class THeaderWalk {
public:
  explicit THeaderWalk(const QByteArray &ABytes) : fBytes(ABytes) {}

  // Never negative, as fAt moves only after a check against it; the casts to uint64_t in the other
  // methods rely on this.
  int64_t Left() const { return fBytes.size() - fAt; }

  std::optional<uint8_t> Byte() {
    if (Left() < 1)
      return std::nullopt;
    return uint8_t(fBytes.constData()[fAt++]);
  }

  // The format's number: the leading one bits of the first byte count the
  // bytes that follow, low byte first.
  std::optional<uint64_t> Number() {
    // The bits of the first byte below its first zero bit are the value's highest bits. For 0x81
    // 0x02, one byte follows and gives 2, then the remaining 1 is shifted by 8: 258. With 0xFF,
    // eight bytes follow and the first adds nothing.
    const std::optional<uint8_t> first = Byte();
    if (!first)
      return std::nullopt;
    uint64_t value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if (!(*first & mask))
        return value | (uint64_t(*first & (mask - 1)) << (8 * i));
      const std::optional<uint8_t> next = Byte();
      if (!next)
        return std::nullopt;
      value |= uint64_t(*next) << (8 * i);
      mask >>= 1;
    }
    return value;
  }

  bool Skip(uint64_t ACount) {
    // Compared unsigned, before the cast: a huge count is refused here and cannot turn negative
    // and move fAt backwards.
    if (ACount > uint64_t(Left()))
      return false;
    fAt += int64_t(ACount);
    return true;
  }

  // A count of things that each take at least one byte.
  std::optional<uint64_t> Count() {
    const std::optional<uint64_t> count = Number();
    // This bounds the callers' loops by the bytes left, whatever number the header claims. Zero
    // passes; a caller that needs at least one checks for itself.
    if (!count || *count > uint64_t(Left()))
      return std::nullopt;
    return count;
  }

  bool Expect(uint8_t AID) {
    const std::optional<uint8_t> id = Byte();
    return id && *id == AID;
  }

  bool Numbers(uint64_t ACount) {
    for (uint64_t i = 0; i < ACount; ++i)
      if (!Number())
        return false;
    return true;
  }

  // A digest list of ACount items: the defined ones have four bytes each.
  bool Digests(uint64_t ACount) {
    const std::optional<uint8_t> allDefined = Byte();
    // Even a bitmap needs one byte for eight items, so a larger count cannot be met. The limit
    // also keeps ACount + 7 below from overflowing.
    if (!allDefined || ACount > uint64_t(Left()) * 8)
      return false;
    uint64_t defined = ACount;
    // Zero means a bitmap follows, one bit an item: 10 items take 2 bytes, and if 9 bits are set,
    // 36 digest bytes are skipped.
    if (*allDefined == 0) {
      defined = 0;
      for (uint64_t i = 0; i < (ACount + 7) / 8; ++i) {
        const std::optional<uint8_t> bits = Byte();
        if (!bits)
          return false;
        defined += uint64_t(__builtin_popcount(*bits));
      }
    }
    // Dividing what is left, rather than multiplying first, keeps defined * 4 from overflowing.
    return defined <= uint64_t(Left()) / 4 && Skip(defined * 4);
  }

private:
  // A reference, so the byte array must outlive the walk.
  const QByteArray &fBytes;
  int64_t fAt = 0;
};

// UnpackInfo fills both fields. Without that section they stay 0, and SubStreamsInfo then expects
// no streams.
struct TStreams {
  uint64_t Folders = 0;
  uint64_t LargestUnpackSize = 0;
};

bool PackInfo(THeaderWalk &AWalk) {
  const std::optional<uint64_t> position = AWalk.Number();
  const std::optional<uint64_t> streams = AWalk.Count();
  if (!position || !streams)
    return false;
  for (;;) {
    const std::optional<uint8_t> id = AWalk.Byte();
    if (!id)
      return false;
    if (*id == kEnd)
      return true;
    // Any id other than kSize and kCRC fails here, since its length would be unknown.
    if (!(*id == kSize ? AWalk.Numbers(*streams) : *id == kCRC && AWalk.Digests(*streams)))
      return false;
  }
}

// One folder's coders and bindings; its number of output streams.
std::optional<uint64_t> Folder(THeaderWalk &AWalk) {
  const std::optional<uint64_t> coders = AWalk.Count();
  if (!coders || *coders == 0)
    return std::nullopt;
  uint64_t in = 0;
  uint64_t out = 0;
  for (uint64_t i = 0; i < *coders; ++i) {
    const std::optional<uint8_t> flags = AWalk.Byte();
    // The low four bits give the length of the coder's id, which is skipped unread; 0x10 announces
    // explicit stream counts, 0x20 a block of properties.
    if (!flags || (*flags & 0x80) || !AWalk.Skip(*flags & 0x0F))
      return std::nullopt;
    uint64_t coderIn = 1;
    uint64_t coderOut = 1;
    if (*flags & 0x10) {
      const std::optional<uint64_t> numIn = AWalk.Count();
      const std::optional<uint64_t> numOut = AWalk.Count();
      if (!numIn || !numOut)
        return std::nullopt;
      coderIn = *numIn;
      coderOut = *numOut;
    }
    if (*flags & 0x20) {
      const std::optional<uint64_t> properties = AWalk.Number();
      if (!properties || !AWalk.Skip(*properties))
        return std::nullopt;
    }
    in += coderIn;
    out += coderOut;
    // Checked after each coder, so the sums cannot wrap and 2 * (out - 1) below stays small. The
    // 64 leaves room for simple coders, whose one input and one output are implied and take no
    // bytes of their own.
    if (in > uint64_t(AWalk.Left()) + 64 || out > uint64_t(AWalk.Left()) + 64)
      return std::nullopt;
  }
  // All outputs but one are bound to an input, each binding being two numbers. The tests for zero
  // and for too few inputs come first because the subtractions are unsigned.
  if (out == 0 || in < out - 1 || !AWalk.Numbers(2 * (out - 1)))
    return std::nullopt;
  const uint64_t packed = in - (out - 1);
  // A single packed stream is implied and has no index. Two chained simple coders have in = 2 and
  // out = 2: one binding, one packed stream, no index to read.
  if (packed > 1 && !AWalk.Numbers(packed))
    return std::nullopt;
  return out;
}

bool UnpackInfo(THeaderWalk &AWalk, TStreams &AStreams) {
  if (!AWalk.Expect(kFolder))
    return false;
  const std::optional<uint64_t> folders = AWalk.Count();
  const std::optional<uint8_t> external = AWalk.Byte();
  if (!folders || !external || *external != 0)
    return false;
  AStreams.Folders = *folders;
  uint64_t outputs = 0;
  for (uint64_t i = 0; i < *folders; ++i) {
    const std::optional<uint64_t> out = Folder(AWalk);
    if (!out)
      return false;
    outputs += *out;
  }
  if (!AWalk.Expect(kCodersUnpackSize))
    return false;
  // One size for each output stream of each folder, not one for each folder. No separate limit is
  // needed on outputs, as Number fails once the bytes run out.
  for (uint64_t i = 0; i < outputs; ++i) {
    const std::optional<uint64_t> size = AWalk.Number();
    if (!size)
      return false;
    AStreams.LargestUnpackSize = std::max(AStreams.LargestUnpackSize, *size);
  }
  for (;;) {
    const std::optional<uint8_t> id = AWalk.Byte();
    if (!id)
      return false;
    if (*id == kEnd)
      return true;
    if (*id != kCRC || !AWalk.Digests(*folders))
      return false;
  }
}

bool SubStreamsInfo(THeaderWalk &AWalk, const TStreams &AStreams) {
  // Without the count, each folder holds one stream.
  uint64_t streams = AStreams.Folders;
  uint64_t sizes = 0;
  std::optional<uint8_t> id = AWalk.Byte();
  if (id && *id == kNumUnpackStream) {
    streams = 0;
    for (uint64_t i = 0; i < AStreams.Folders; ++i) {
      const std::optional<uint64_t> count = AWalk.Count();
      if (!count)
        return false;
      streams += *count;
      // A folder's last size is left out, as it follows from the folder's total. Counts of 3, 0
      // and 1 give 4 streams but only 2 sizes; the test for zero avoids wrapping.
      sizes += *count > 0 ? *count - 1 : 0;
    }
    id = AWalk.Byte();
  }
  if (id && *id == kSize) {
    if (!AWalk.Numbers(sizes))
      return false;
    id = AWalk.Byte();
  }
  while (id && *id == kCRC) {
    // At most one digest a stream; the reader knows which are given.
    if (!AWalk.Digests(streams))
      return false;
    id = AWalk.Byte();
  }
  return id && *id == kEnd;
}

// Each section may be absent, but the order is fixed: an id out of turn matches none of the later
// tests and fails at the final kEnd.
bool StreamsInfo(THeaderWalk &AWalk, TStreams &AStreams) {
  std::optional<uint8_t> id = AWalk.Byte();
  if (id && *id == kPackInfo) {
    if (!PackInfo(AWalk))
      return false;
    id = AWalk.Byte();
  }
  if (id && *id == kUnpackInfo) {
    if (!UnpackInfo(AWalk, AStreams))
      return false;
    id = AWalk.Byte();
  }
  if (id && *id == kSubStreamsInfo) {
    if (!SubStreamsInfo(AWalk, AStreams))
      return false;
    id = AWalk.Byte();
  }
  return id && *id == kEnd;
}

// The entry count of a plain header (after its kHeader byte); 0 without
// a list of entries.
std::optional<uint64_t> EntryCount(THeaderWalk &AWalk) {
  std::optional<uint8_t> id = AWalk.Byte();
  if (id && *id == kArchiveProperties) {
    for (;;) {
      const std::optional<uint8_t> type = AWalk.Byte();
      if (!type)
        return std::nullopt;
      if (*type == kEnd)
        break;
      const std::optional<uint64_t> size = AWalk.Number();
      if (!size || !AWalk.Skip(*size))
        return std::nullopt;
    }
    id = AWalk.Byte();
  }
  for (const uint8_t streams : {kAdditionalStreamsInfo, kMainStreamsInfo}) {
    if (id && *id == streams) {
      // The totals are thrown away; the streams are walked only to reach the list of entries
      // behind them.
      TStreams skipped;
      if (!StreamsInfo(AWalk, skipped))
        return std::nullopt;
      id = AWalk.Byte();
    }
  }
  if (id && *id == kEnd)
    return 0;
  if (!id || *id != kFilesInfo)
    return std::nullopt;
  // Returned without a limit; Judge7zHeader compares it with the header's length.
  return AWalk.Number();
}

uint64_t ReadLE(const QByteArray &ABytes, int AAt, int ACount) {
  uint64_t value = 0;
  // From the highest byte down; the cast to uint8_t keeps bytes above 0x7F from being
  // sign-extended.
  for (int i = ACount - 1; i >= 0; --i)
    value = (value << 8) | uint8_t(ABytes[AAt + i]);
  return value;
}

} // namespace

// AWhy is set only on refusal.
bool Judge7zHeader(const QString &AArchiveFile, QString &AWhy) {
  QFile file(AArchiveFile);
  if (!file.open(QIODevice::ReadOnly)) {
    AWhy = QStringLiteral("the archive cannot be read");
    return false;
  }
  const int64_t size = file.size();
  const QByteArray start = file.read(StartHeaderSize);
  if (start.size() < StartHeaderSize || !start.startsWith(Signature)) {
    AWhy = QStringLiteral("the file is not a 7z archive");
    return false;
  }
  const uint64_t offset = ReadLE(start, 12, 8);
  const uint64_t length = ReadLE(start, 20, 8);
  const uint64_t room = uint64_t(size - StartHeaderSize);
  if (length == 0 && offset == 0)
    return true; // an empty archive
  // offset is tested first so that room - offset cannot wrap. In a 100-byte file room is 68:
  // offset 60 with length 8 passes, length 9 does not. The read below is thereby bounded by the
  // file's size.
  if (offset > room || length > room - offset || !file.seek(StartHeaderSize + int64_t(offset))) {
    AWhy = QStringLiteral("the archive's header lies outside the file");
    return false;
  }
  const QByteArray header = file.read(int64_t(length));
  THeaderWalk walk(header);
  const std::optional<uint8_t> kind = walk.Byte();
  if (header.size() != int64_t(length) || !kind) {
    AWhy = QStringLiteral("the archive's header cannot be read");
    return false;
  }
  if (*kind == kHeader) {
    const std::optional<uint64_t> entries = EntryCount(walk);
    // An entry takes at least one byte of the header, so a 50-byte header claiming 51 entries is
    // refused.
    if (entries && *entries <= length)
      return true;
  } else if (*kind == kEncodedHeader) {
    TStreams streams;
    // Here the header is itself packed, and the walk covers only the description of its streams.
    // The largest output of any coder counts, including those that feed another coder.
    if (StreamsInfo(walk, streams) && streams.LargestUnpackSize <= uint64_t(MaxEncodedHeaderSize))
      return true;
  }
  AWhy = QStringLiteral("the archive's header asks for more than it can hold");
  return false;
}
