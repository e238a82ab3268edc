// Texts of a load on shared blocks (see tloadtextblocks.h).
#include "base/store/tloadtextblocks.h"

#include "base/model/hugepages.h"

#include <QByteArrayView>

#include <algorithm>
#include <new>

namespace {

// A text larger than this takes its own string: a block holds many texts,
// and one large text would leave most of a block unused.
constexpr qsizetype LargestTextOnBlock = 4 * 1024;

bool IsAscii(const char *AText, qsizetype ASize) {
  unsigned char any = 0;
  for (qsizetype i = 0; i < ASize; ++i)
    any |= static_cast<unsigned char>(AText[i]);
  return any < 0x80;
}

// Most titles and every service id are ASCII; the decoder takes them
// through its general path, where widening them here is a plain copy.
char16_t *WidenAscii(const char *AText, qsizetype ASize, char16_t *AOut) {
  for (qsizetype i = 0; i < ASize; ++i)
    AOut[i] = static_cast<unsigned char>(AText[i]);
  return AOut + ASize;
}

} // namespace

// Invariant 2: fromUtf8 drops a leading byte order mark and decodes each
// text apart from the one before it.
TLoadTextBlocks::TLoadTextBlocks(qsizetype AExpectedUnits)
    : fDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless),
      fBlockUnits(std::clamp(AExpectedUnits, BlockUnits, LargestBlockUnits)) {}

TLoadTextBlocks::~TLoadTextBlocks() {
  ReleaseBlock();
}

void TLoadTextBlocks::ReleaseBlock() {
  if (!fBlock)
    return;
  // Taking over the object's reference frees the block here when no text is
  // left on it.
  const QArrayDataPointer<char16_t> held(fBlock, fFree, 0);
  fBlock = nullptr;
  fFree = nullptr;
  fFreeUnits = 0;
}

void TLoadTextBlocks::StartBlock(qsizetype AUnits) {
  ReleaseBlock();
  const auto units = static_cast<qsizetype>(HugePageBlockBytes(size_t(AUnits) * sizeof(char16_t)) /
                                            sizeof(char16_t));
  const auto [header, data] = QTypedArrayData<char16_t>::allocate(units);
  if (!header)
    throw std::bad_alloc();
  fBlock = header;
  fFree = data;
  fFreeUnits = units;
  if (units == AUnits)
    return;
  size_t advised = 0;
  auto *block = reinterpret_cast<std::byte *>(data);
  if (auto *aligned = AdviseHugePages(block, size_t(units) * sizeof(char16_t), advised)) {
    fFree = reinterpret_cast<char16_t *>(aligned);
    fFreeUnits = units - (aligned - block) / qsizetype(sizeof(char16_t));
  }
}

void TLoadTextBlocks::EnsureRoom(qsizetype AUnits) {
  if (AUnits + 1 > fFreeUnits)
    StartBlock(std::max(fBlockUnits, AUnits + 1));
}

QString TLoadTextBlocks::TakeWritten(qsizetype AUnits) {
  fFree[AUnits] = u'\0';
  fBlock->ref();
  QString text(QString::DataPointer(fBlock, fFree, AUnits));
  fFree += AUnits + 1;
  fFreeUnits -= AUnits + 1;
  return text;
}

QString TLoadTextBlocks::Decode(const char *AText, qsizetype ASize) {
  if (!AText || ASize <= 0)
    return QString();
  if (ASize > LargestTextOnBlock)
    return QString::fromUtf8(AText, ASize);
  // Room for the most units the bytes can give.
  EnsureRoom(fDecoder.requiredSpace(ASize));
  const char16_t *end = IsAscii(AText, ASize)
                            ? WidenAscii(AText, ASize, fFree)
                            : reinterpret_cast<const char16_t *>(fDecoder.appendToBuffer(
                                  reinterpret_cast<QChar *>(fFree), QByteArrayView(AText, ASize)));
  return TakeWritten(end - fFree);
}

QString TLoadTextBlocks::Copy(QStringView AText) {
  if (AText.isEmpty())
    return QString();
  if (AText.size() > LargestTextOnBlock)
    return AText.toString();
  EnsureRoom(AText.size());
  std::copy_n(AText.utf16(), AText.size(), fFree);
  return TakeWritten(AText.size());
}
