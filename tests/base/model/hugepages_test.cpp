// The huge pages inside a block: only whole ones, only inside the block, and
// a block sized for huge pages holds what it was sized for on them; taking
// pages at once leaves what they hold.
#include "base/model/hugepages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(HugePages, AdvisesOnlyWholeHugePagesInsideTheBlock) {
  std::vector<std::byte> memory(5 * HugePageBytes);
  const auto base = reinterpret_cast<uintptr_t>(memory.data());
  std::byte *firstBoundary =
      memory.data() + ((base + HugePageBytes - 1) / HugePageBytes * HugePageBytes - base);
  struct TCase {
    size_t Offset; // from the first boundary in the memory
    size_t Bytes;
    size_t Advised;
  };
  const TCase cases[] = {
      {0, 2 * HugePageBytes, 2 * HugePageBytes}, {0, 2 * HugePageBytes - 1, HugePageBytes},
      {1, 2 * HugePageBytes, HugePageBytes},     {1, HugePageBytes, 0},
      {4096, HugePageBytes - 4096, 0},
  };
  for (const TCase &c : cases) {
    std::byte *block = firstBoundary + c.Offset;
    size_t advised = 99;
    std::byte *aligned = AdviseHugePages(block, c.Bytes, advised);
    EXPECT_EQ(advised, c.Advised) << c.Offset << " " << c.Bytes;
    if (c.Advised == 0) {
      EXPECT_EQ(aligned, nullptr);
      continue;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % HugePageBytes, 0u);
    EXPECT_GE(aligned, block);
    EXPECT_LE(aligned + advised, block + c.Bytes);
  }
}

TEST(HugePages, ABlockSizedForHugePagesHoldsItsBytesOnThem) {
  for (const size_t bytes : {HugePageBytes / 2, HugePageBytes, 3 * HugePageBytes + 1}) {
    const size_t size = HugePageBlockBytes(bytes);
    for (const size_t start : {size_t(0), size_t(16), HugePageBytes - 16}) {
      std::vector<std::byte> memory(size + 2 * HugePageBytes);
      const auto base = reinterpret_cast<uintptr_t>(memory.data());
      std::byte *block = memory.data() +
                         ((base + HugePageBytes - 1) / HugePageBytes * HugePageBytes - base) +
                         start;
      size_t advised = 0;
      std::byte *aligned = AdviseHugePages(block, size, advised);
      ASSERT_NE(aligned, nullptr) << bytes << " " << start;
      EXPECT_GE(advised, bytes) << bytes << " " << start;
    }
  }
  EXPECT_EQ(HugePageBlockBytes(HugePageBytes / 2 - 1), HugePageBytes / 2 - 1);
}

TEST(HugePages, TakingPagesKeepsWhatTheMemoryHolds) {
  std::vector<unsigned char> memory(5 * 4096 + 123);
  for (size_t i = 0; i < memory.size(); ++i)
    memory[i] = static_cast<unsigned char>(i * 7);
  // From inside a page to inside another, and from the start to the end.
  TakePagesNow(reinterpret_cast<std::byte *>(memory.data()) + 100, memory.size() - 200);
  TakePagesNow(reinterpret_cast<std::byte *>(memory.data()), memory.size());
  TakePagesNow(nullptr, 4096);
  for (size_t i = 0; i < memory.size(); ++i)
    ASSERT_EQ(memory[i], static_cast<unsigned char>(i * 7)) << i;
}
