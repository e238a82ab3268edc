// Note list nodes from the slabs: nodes live at the same time never share
// memory, also when threads make and free them at once, when freed nodes
// are made again and when a slab was reserved; the address checker of the
// test build reports a node touched after it was freed (the slabs keep that
// check).
#include "base/model/qvbase_classtype.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Makes ACount nodes, frees every other one, makes as many again and checks
// that no two live nodes overlap and each keeps what was written into it.
void MakeFreeAndMakeAgain(int ACount, std::vector<PRT_NoteNode> &ALive, bool &AOk) {
  for (int i = 0; i < ACount; ++i) {
    auto *node = new TRT_NoteNode{};
    node->NodeFlag = i;
    ALive.push_back(node);
  }
  std::vector<PRT_NoteNode> kept;
  for (size_t i = 0; i < ALive.size(); ++i) {
    if (i % 2 == 0)
      delete ALive[i];
    else
      kept.push_back(ALive[i]);
  }
  for (int i = 0; i < ACount / 2; ++i) {
    auto *node = new TRT_NoteNode{};
    node->NodeFlag = -1 - i;
    kept.push_back(node);
  }
  ALive = kept;
  AOk = std::set<PRT_NoteNode>(ALive.begin(), ALive.end()).size() == ALive.size();
  for (size_t i = 0; i < ALive.size() / 2 && AOk; ++i)
    AOk = ALive[i]->NodeFlag == int(2 * i + 1) && !ALive[i]->Note && !ALive[i]->NextSibling;
}

} // namespace

TEST(NoteNodeSlabs, LiveNodesNeverShareMemoryAcrossSlabsAndThreads) {
  // More nodes per thread than the largest slab holds.
  constexpr int PerThread = 100000;
  constexpr int Threads = 4;
  std::vector<std::vector<PRT_NoteNode>> live(Threads);
  bool ok[Threads] = {};
  // Some of them from a slab reserved for as many as a large load makes.
  TRT_NoteNode::Reserve(PerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back(MakeFreeAndMakeAgain, PerThread, std::ref(live[size_t(t)]),
                         std::ref(ok[t]));
  for (std::thread &thread : threads)
    thread.join();
  std::set<PRT_NoteNode> all;
  for (int t = 0; t < Threads; ++t) {
    EXPECT_TRUE(ok[t]) << "thread " << t;
    all.insert(live[size_t(t)].begin(), live[size_t(t)].end());
  }
  EXPECT_EQ(all.size(), size_t(Threads) * PerThread);
  for (auto &nodes : live)
    for (PRT_NoteNode node : nodes)
      delete node;
}

#if defined(__SANITIZE_ADDRESS__)
TEST(NoteNodeSlabsDeathTest, ANodeTouchedAfterItWasFreedIsReported) {
  EXPECT_DEATH(
      {
        auto *node = new TRT_NoteNode{};
        delete node;
        static_cast<volatile int32_t &>(node->NodeFlag) = 1;
      },
      "use-after-poison");
}
#endif
