// Local store bases: free disk space of the data volume, the data path, and the
// thumbnail thread's run and stop.
#include "fakes_stores.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

TEST(LowDiskTest, AnswersFromTheFreeBytesOfTheDataVolume) {
  struct Case {
    QString path;
    std::optional<int64_t> freeBytes;
    bool limited;
    int queries;
  } cases[] = {
      {QStringLiteral("   "), 0, false, 0},           // blank path: no query at all
      {QString(), 0, false, 0},                       //
      {QStringLiteral(" /data "), 2097152, false, 1}, // exactly 2 MB is enough
      {QStringLiteral("/data"), 2097151, true, 1},
      {QStringLiteral("/data"), 0, true, 1},
      {QStringLiteral("/data"), std::nullopt, false, 1}, // a failed query is not "limited"
  };
  for (const Case &c : cases) {
    int queries = 0;
    const bool limited = DiskFreeSpaceIsLimited(c.path, [&](const QString &APath) {
      ++queries;
      EXPECT_EQ(APath, c.path.trimmed());
      return c.freeBytes;
    });
    EXPECT_EQ(limited, c.limited) << c.path.toStdString();
    EXPECT_EQ(queries, c.queries) << c.path.toStdString();
  }
}

TEST(LowDiskTest, StoreAsksTheSystemForItsDataPath) {
  FakeLocalObjectsStore store;
  store.SetDataPath(qvtest::makeTempDir() + QStringLiteral("/missing/"));
  EXPECT_FALSE(store.CheckDiskFreeSpaceIsLimited()); // the system cannot tell: not limited
  const QString dir = qvtest::makeTempDir();
  store.SetDataPath(dir);
  const std::optional<int64_t> freeBytes = SystemDiskFreeBytes(dir);
  ASSERT_TRUE(freeBytes.has_value());
  EXPECT_EQ(store.CheckDiskFreeSpaceIsLimited(), *freeBytes < LowDiskFreeBytes);
}

TEST(LocalStores, FinalizeReleasesRecordsThroughTheConcreteStore) {
  FakeLocalObjectsStore store;
  FakeCategoryStore categories(&store);
  FakeNoteStore notes(&store);
  categories.Finalize();
  notes.Finalize();
  EXPECT_EQ(categories.UnloadCount, 1);
  EXPECT_EQ(notes.UnloadCount, 1);
  EXPECT_EQ(categories.Store(), &store);
  EXPECT_EQ(categories.LocalMaxID(), -1);
}

TEST(ThumbnailThread, RunsLaterOnItsOwnThreadOnACopyOfTheAttachment) {
  FakeAttachStore store;
  TRT_Note note;
  PRT_Attach attach = store.NewAttach(&note, chgNone, 42);
  attach->RemoteInfo.AttachName = QStringLiteral("picture.png");

  store.ThreadCreateThumb(attach);
  EXPECT_EQ(store.ThumbCount.load(), 0); // returns before the thumbnail is made
  delete attach;                         // the caller may free its record at once

  ASSERT_TRUE(qvtest::waitUntil([&] { return store.ThumbCount.load() == 1; }));
  const auto requests = store.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].AttachID, 42);
  EXPECT_EQ(requests[0].AttachName, QStringLiteral("picture.png"));
  EXPECT_FALSE(requests[0].HasNoteLink);
  EXPECT_NE(requests[0].Thread, std::this_thread::get_id());
}

TEST(ThumbnailThread, FinalizeStopsAWaitingThreadWithoutAThumbnail) {
  FakeAttachStore store;
  TRT_Attach attach;
  attach.BaseObj.ObjMemID = 7;
  store.ThreadCreateThumb(&attach);
  store.ThreadCreateThumb(nullptr); // nothing to make
  store.Finalize();                 // cuts the half-second wait short
  EXPECT_EQ(store.ThumbCount.load(), 0);
}
