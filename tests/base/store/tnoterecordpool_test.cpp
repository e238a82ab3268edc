// The record pool: a block reserved for a large load (mapped for huge
// pages) and the small blocks that follow it hold every record apart from
// every other until Clear destroys them all; the leak checker of the test
// build sees any record whose texts were never freed.
#include "base/store/tnoterecordpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// More records than fit one huge page, and a few after the reserved block.
constexpr int ReservedRecords = 3 * (2 << 20) / int(sizeof(TRT_Note));
constexpr int RecordsAfter = 200;

} // namespace

TEST(NoteRecordPool, ReservedAndLaterBlocksKeepEveryRecordApartUntilClear) {
  TNoteRecordPool pool;
  pool.Reserve(ReservedRecords);
  std::vector<PRT_Note> made;
  for (int i = 0; i < ReservedRecords + RecordsAfter; ++i) {
    PRT_Note note = pool.New();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->BaseObj.ObjMemID, 0);
    EXPECT_TRUE(note->RemoteInfo.NoteTitle.isNull());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(note) % alignof(TRT_Note), 0u);
    note->BaseObj.ObjMemID = i;
    note->RemoteInfo.NoteTitle = QStringLiteral("note %1").arg(i);
    made.push_back(note);
  }
  EXPECT_EQ(std::set<PRT_Note>(made.begin(), made.end()).size(), made.size());
  for (int i = 0; i < int(made.size()); ++i) {
    ASSERT_EQ(made[size_t(i)]->BaseObj.ObjMemID, i);
    ASSERT_EQ(made[size_t(i)]->RemoteInfo.NoteTitle, QStringLiteral("note %1").arg(i));
  }
  pool.Clear();
  pool.Reserve(10);
  PRT_Note again = pool.New();
  again->RemoteInfo.NoteTitle = QStringLiteral("after clear");
  EXPECT_EQ(again->RemoteInfo.NoteTitle, QStringLiteral("after clear"));
}
