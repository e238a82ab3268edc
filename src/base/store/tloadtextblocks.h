// Texts of a load decoded side by side into a few large shared blocks.
//
// A first load decodes a title and a service id for every note; each one its
// own string cost a call of the allocator and, on the fresh heap of a
// starting client, its share of new pages.  Here the UTF-16 of many texts is
// written one after another into one block of Qt's shared array data, and
// each text is a QString over its own part of the block that holds one
// reference on it: to every reader it is an ordinary implicitly shared
// string.  A bulk writer (an import) copies the texts its new notes keep onto
// blocks the same way (Copy).  A copy shares the block as it would share any string; a change
// detaches as from any shared string, and once a text holds the last
// reference on its block it may change in place, since no other text is
// left there.  A block is freed when the last text on it goes, wherever
// that happens, so a text may outlive the load and the store.
//
// A load that tells how much text it expects gets blocks of that size, up
// to a largest one, so that a large account's texts lie in a few blocks.  A
// large block puts its texts on the huge pages inside it
// (hugepages.h): the part before the first huge page is never written, so
// it costs no memory, and the texts take a fault per 2 MB instead of one per
// 4 KB.  The price is that a text kept after its load holds a block of up to
// the largest size.
//
// Invariants:
//   1. Every text on a block is followed by a 0 in the block, as the data of
//      every QString is (QString::utf16 relies on it).
//   2. A text on a block is exactly what QString::fromUtf8 makes of the same
//      bytes (invalid sequences and a leading byte order mark included).
//   3. The object holds one reference on its current block until it moves to
//      the next one or goes.  It is not thread-safe: one load uses it.
#pragma once

#include <QString>
#include <QStringDecoder>

class TLoadTextBlocks {
public:
  // AExpectedUnits: the UTF-16 units the load expects to decode in all, 0
  // when it cannot tell.
  explicit TLoadTextBlocks(qsizetype AExpectedUnits = 0);
  ~TLoadTextBlocks();
  TLoadTextBlocks(const TLoadTextBlocks &) = delete;
  TLoadTextBlocks &operator=(const TLoadTextBlocks &) = delete;

  // The text of ASize bytes of UTF-8 at AText; a null string for none.
  QString Decode(const char *AText, qsizetype ASize);
  // AText itself on a block; a null string for an empty one.
  QString Copy(QStringView AText);

private:
  // UTF-16 units of a block: large enough that its allocation is a small
  // share of the texts it holds, small enough that a few texts kept after
  // the load do not hold much memory.
  static constexpr qsizetype BlockUnits = 32 * 1024;
  // The largest block a load's expectation asks for.
  static constexpr qsizetype LargestBlockUnits = 4 * 1024 * 1024;

  void StartBlock(qsizetype AUnits);
  void ReleaseBlock();
  // Makes room for AUnits units and the 0 after them (invariant 1).
  void EnsureRoom(qsizetype AUnits);
  // The AUnits units just written at fFree as a text of the block.
  QString TakeWritten(qsizetype AUnits);

  QStringDecoder fDecoder;
  qsizetype fBlockUnits = BlockUnits;
  QTypedArrayData<char16_t> *fBlock = nullptr; // invariant 3
  char16_t *fFree = nullptr;                   // first unit not used yet
  qsizetype fFreeUnits = 0;
};
