// The note id index: every id added finds its first note, whether it lies
// in the array (ids of a load, ids handed out after it) or far above it in
// the hash; ids never added find nothing.
#include "base/store/tnoteidindex.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct TIdCase {
  const char *Name;
  int32_t ReservedUpTo; // 0: no reserve
  std::vector<int32_t> Ids;
};

} // namespace

TEST(NoteIdIndex, EveryAddedIdFindsItsFirstNoteAndNoOtherIdFindsOne) {
  const TIdCase cases[] = {
      {"a load of dense ids, then new ids above it", 500, {1, 2, 3, 250, 499, 500, 501, 9000}},
      {"ids with no reserve, growing one by one", 0, {5, 6, 7, 8, 4095, 4096, 4097}},
      {"an id far above the notes' count, then low ones", 0, {2000000000, 1, 2, 3}},
      {"a reserve whose largest id is far too sparse", 1000000000, {7, 1000000000, 8}},
      {"zero and negative ids", 10, {0, -1, -2147483647, 3}},
      {"the same id twice keeps the first", 10, {4, 4, 9, 9}},
  };
  for (const TIdCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TNoteIdIndex index;
    if (c.ReservedUpTo)
      index.Reserve(c.ReservedUpTo, c.Ids.size());
    std::vector<TRT_Note> notes(c.Ids.size());
    std::map<int32_t, PRT_Note> first;
    for (size_t i = 0; i < c.Ids.size(); ++i) {
      index.Add(c.Ids[i], &notes[i]);
      first.emplace(c.Ids[i], &notes[i]);
    }
    for (const auto &[id, note] : first)
      EXPECT_EQ(index.Find(id), note) << "id " << id;
    for (const int32_t missing : {-3, 10, 11, 4098, 12345, 1999999999, 2147483647}) {
      if (!first.count(missing)) {
        EXPECT_EQ(index.Find(missing), nullptr) << "id " << missing;
      }
    }
    index.Clear();
    for (const auto &[id, note] : first)
      EXPECT_EQ(index.Find(id), nullptr) << "id " << id << " after Clear";
  }
}
