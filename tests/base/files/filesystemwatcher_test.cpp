// Directory watcher: filter flags, every kind of change reported on the UI
// thread, moving to another folder and stopping from its own handler.
#include "base/files/filesystemwatcher.h"

#include "platform/uidispatcher.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Real files are changed in temporary folders, and the events that a TFileSystemWatcher hands to
// its handler are compared with them. The fixture's handler appends each event, with the id of the
// thread it ran on, to one list that seen, waitFor and count search. That list has no lock,
// because the handler is expected on the test's own thread. A test sets the filters and folder,
// switches the watcher on, and makes each change only after waiting for the one before.
struct Event {
  TFileOperation Operation;
  QString Name1;
  QString Name2;
  std::thread::id Thread;
};

class WatcherTest : public ::testing::Test {
protected:
  WatcherTest() {
    watcher.SetOnChange([this](TFileOperation AOperation, const QString &A, const QString &B) {
      events.push_back({AOperation, A, B, std::this_thread::get_id()});
    });
  }

  // Matches full paths exactly. An event with a single path is found through the empty default of
  // AName2, so a rename needs both names.
  bool seen(TFileOperation AOperation, const QString &AName1, const QString &AName2 = QString()) {
    return std::any_of(events.begin(), events.end(), [&](const Event &e) {
      return e.Operation == AOperation && e.Name1 == AName1 && e.Name2 == AName2;
    });
  }
  bool waitFor(TFileOperation AOperation, const QString &AName1,
               const QString &AName2 = QString()) {
    return qvtest::waitUntil([&] { return seen(AOperation, AName1, AName2); });
  }
  long count(TFileOperation AOperation, const QString &AName1) {
    return std::count_if(events.begin(), events.end(), [&](const Event &e) {
      return e.Operation == AOperation && e.Name1 == AName1;
    });
  }

  qvplatform::UiDispatcher ui;
  const QString dir = qvtest::makeTempDir(QStringLiteral("watch"));
  std::vector<Event> events;
  // Declared last so that it is destroyed first: its handler writes to events, and the dispatcher
  // must outlive it too.
  TFileSystemWatcher watcher{nullptr};
};

} // namespace

TEST_F(WatcherTest, FiltersMapToTheChangeFlags) {
  EXPECT_EQ(watcher.NotifyOptionFlags(), 0x3u);
  watcher.SetNotifyFilters(NotifyFilterBit(nfFileNameChange) | NotifyFilterBit(nfWriteChange));
  EXPECT_EQ(watcher.NotifyOptionFlags(), 0x11u);
  watcher.SetNotifyFilters(0xFF);
  // All eight filter bits are set, yet the result is not 0xFF: bit 0x80 stays clear and 0x100 is
  // used, which also makes eight flags.
  EXPECT_EQ(watcher.NotifyOptionFlags(), 0x17Fu);
  // A handler set while inactive starts nothing.
  watcher.SetWatchedDir(dir);
  watcher.SetOnChange([](TFileOperation, const QString &, const QString &) {});
  EXPECT_EQ(watcher.ThreadCount(), 0);
}

TEST_F(WatcherTest, ReportsEveryKindOfChangeOnTheUiThreadAndStops) {
  watcher.SetNotifyFilters(NotifyFilterBit(nfFileNameChange) | NotifyFilterBit(nfDirNameChange) |
                           NotifyFilterBit(nfWriteChange));
  watcher.SetWatchedDir(dir);
  watcher.SetActived(true);
  ASSERT_EQ(watcher.ThreadCount(), 1);

  const QString a = dir + QStringLiteral("/a.txt");
  QFile file(a);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(waitFor(foAdded, a));
  ASSERT_EQ(file.write("hello"), 5);
  // Without the flush the five bytes could stay in QFile's buffer until close, and the wait for
  // foModified below would run out.
  ASSERT_TRUE(file.flush());
  ASSERT_TRUE(waitFor(foModified, a)); // the write itself
  // Counted before the close, since seen() would already be satisfied by the write; only a higher
  // count shows that closing reported a change as well.
  const long writes = count(foModified, a);
  file.close();
  ASSERT_TRUE(
      qvtest::waitUntil([&] { return count(foModified, a) > writes; })); // closed after write

  const QString b = dir + QStringLiteral("/b 笔记.txt");
  // The rename has to arrive as one event with the old path first. The new name holds a space and
  // non-ASCII characters, so path decoding is checked too.
  ASSERT_TRUE(QFile::rename(a, b));
  ASSERT_TRUE(waitFor(foRenamed, a, b));
  ASSERT_TRUE(QFile::remove(b));
  ASSERT_TRUE(waitFor(foRemoved, b));

  // A folder made while watching is watched as well.
  const QString sub = dir + QStringLiteral("/sub");
  ASSERT_TRUE(QDir().mkdir(sub));
  ASSERT_TRUE(waitFor(foAdded, sub));
  QFile inner(sub + QStringLiteral("/c.txt"));
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.close();
  ASSERT_TRUE(waitFor(foAdded, sub + QStringLiteral("/c.txt")));

  for (const Event &e : events)
    EXPECT_EQ(e.Thread, std::this_thread::get_id());
  watcher.SetActived(false);
  EXPECT_EQ(watcher.ThreadCount(), 0);
}

TEST_F(WatcherTest, MovesToANewFolderAndStopsFromItsOwnHandler) {
  const QString other = qvtest::makeTempDir(QStringLiteral("watch2"));
  watcher.SetWatchedDir(dir);
  watcher.SetActived(true);
  // The folder changes while the watcher is active. No second SetActived(true) follows, so the
  // event for x shows that watching went on in the new folder.
  watcher.SetWatchedDir(other);
  const QString moved = other + QStringLiteral("/x");
  QFile file(moved);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(waitFor(foAdded, moved));

  // The handler switches the watcher off while its thread waits for it.
  bool stopped = false;
  // This replaces the fixture's handler, so nothing is added to events from here on and waitFor
  // would not see later changes.
  watcher.SetOnChange([&](TFileOperation, const QString &, const QString &) {
    watcher.SetActived(false);
    // Set only after SetActived has returned, so the wait below ends only if stopping from inside
    // the handler came back.
    stopped = true;
  });
  ASSERT_EQ(watcher.ThreadCount(), 1);
  QFile second(other + QStringLiteral("/y"));
  ASSERT_TRUE(second.open(QIODevice::WriteOnly));
  second.close();
  ASSERT_TRUE(qvtest::waitUntil([&] { return stopped; }));
  EXPECT_EQ(watcher.ThreadCount(), 0);
  EXPECT_FALSE(watcher.Actived());

  // A folder that does not exist gives a thread that reports nothing; the
  // watcher still starts and stops cleanly.
  watcher.SetWatchedDir(dir + QStringLiteral("/missing"));
  watcher.SetActived(true);
  EXPECT_EQ(watcher.ThreadCount(), 1);
  watcher.SetActived(false);
  EXPECT_EQ(watcher.ThreadCount(), 0);
}
