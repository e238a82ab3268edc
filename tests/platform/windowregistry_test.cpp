// Window registry: posted and sent messages, destroyed windows, failing
// procedures and shutdown.
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"
#include "platform/workerthread.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using qvplatform::UiDispatcher;
using qvplatform::WindowHandle;
using qvplatform::WindowMessage;
using qvplatform::WindowRegistry;

namespace {

// Checks that messages to a window handle reach its procedure on the UI thread: posted ones wait
// for the loop, sent ones return the procedure's answer, and gone windows or a shut-down
// dispatcher get nothing delivered. Most procedures forward to this recorder, which notes the
// message and the thread and answers with twice lParam, so a result can be traced to its message:
// 21 gives 42. The thread that builds the dispatcher acts as the UI thread and has to run the loop
// for a worker's send to finish.
struct Recorder {
  std::vector<WindowMessage> seen;
  std::vector<std::thread::id> threads;
  qint64 operator()(const WindowMessage &m) {
    seen.push_back(m);
    threads.push_back(std::this_thread::get_id());
    return m.lParam * 2;
  }
};

} // namespace

TEST(WindowRegistry, PostQueuesForTheUiLoopInOrder) {
  UiDispatcher ui;
  WindowRegistry windows(ui);
  Recorder rec;
  // Captured by reference: a copy of rec inside the procedure would leave the one checked below
  // empty.
  const WindowHandle w = windows.createWindow([&](const WindowMessage &m) { return rec(m); });
  EXPECT_EQ(WindowRegistry::current(), &windows);

  ASSERT_TRUE(windows.postMessage(w, {0x664, 268, 0, {}}));
  ASSERT_TRUE(windows.postMessage(w, {0x4A, 513, 0, QStringLiteral("/tmp/笔记.txt")}));
  EXPECT_TRUE(rec.seen.empty()); // nothing runs before the loop does
  ASSERT_TRUE(qvtest::waitUntil([&] { return rec.seen.size() == 2; }));
  EXPECT_EQ(rec.seen[0].wParam, 268);
  EXPECT_EQ(rec.seen[1].text, QStringLiteral("/tmp/笔记.txt"));
}

TEST(WindowRegistry, SendFromAWorkerReturnsTheResultOfTheUiThread) {
  UiDispatcher ui;
  WindowRegistry windows(ui);
  Recorder rec;
  const WindowHandle w = windows.createWindow([&](const WindowMessage &m) { return rec(m); });

  EXPECT_EQ(windows.sendMessage(w, {0x664, 338, 21, {}}), 42); // inline on the UI thread
  std::atomic<qint64> fromWorker{-1};
  std::thread worker([&] { fromWorker = windows.sendMessage(w, {0x664, 338, 50, {}}); });
  // The worker is blocked in sendMessage until this wait runs the loop, so the join has to come
  // after it.
  EXPECT_TRUE(qvtest::waitUntil([&] { return fromWorker != -1; }));
  worker.join();
  EXPECT_EQ(fromWorker, 100);
  // Entry 0 is the inline send, entry 1 the worker's.
  ASSERT_EQ(rec.threads.size(), 2u);
  EXPECT_EQ(rec.threads[1], std::this_thread::get_id());
}

TEST(WindowRegistry, MessagesToADestroyedWindowAreDropped) {
  UiDispatcher ui;
  WindowRegistry windows(ui);
  Recorder rec;
  const WindowHandle w = windows.createWindow([&](const WindowMessage &m) { return rec(m); });
  ASSERT_TRUE(windows.postMessage(w, {1, 0, 1, {}}));
  windows.destroyWindow(w); // after the post, before delivery
  EXPECT_FALSE(windows.isWindow(w));
  EXPECT_FALSE(windows.postMessage(w, {1, 0, 2, {}}));
  // Had the procedure run, the answer would be 6, so 0 shows that it did not.
  EXPECT_EQ(windows.sendMessage(w, {1, 0, 3, {}}), 0);
  EXPECT_FALSE(windows.postMessage(0, {1, 0, 4, {}}));

  // Handles are not reused: a new window never receives an old one's mail.
  const WindowHandle next = windows.createWindow([&](const WindowMessage &m) { return rec(m); });
  EXPECT_NE(next, w);
  // Posts keep their order, so if the first message had survived it would arrive before this one.
  // A single entry with lParam 5 shows that it was dropped.
  ASSERT_TRUE(windows.postMessage(next, {2, 0, 5, {}}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !rec.seen.empty(); }));
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].lParam, 5);
}

TEST(WindowRegistry, AWindowMayDestroyItselfAndAFailingProcedureAnswersZero) {
  UiDispatcher ui;
  WindowRegistry windows(ui);
  // Declared ahead of the lambda, which reads it by reference when a message comes, after the
  // handle has been assigned.
  WindowHandle self = 0;
  self = windows.createWindow([&](const WindowMessage &) -> qint64 {
    // The procedure removes its own window while it is running, so the registry must keep the
    // callable alive until it has returned its 7.
    windows.destroyWindow(self);
    return 7;
  });
  EXPECT_EQ(windows.sendMessage(self, {}), 7);
  EXPECT_FALSE(windows.isWindow(self));

  const WindowHandle failing =
      windows.createWindow([](const WindowMessage &) -> qint64 { throw std::runtime_error("x"); });
  // The exception must not leave sendMessage; the sender sees the same 0 as for a window that is
  // gone.
  EXPECT_EQ(windows.sendMessage(failing, {}), 0);
}

TEST(WindowRegistry, SendAfterShutdownAnswersZeroWithoutWaiting) {
  UiDispatcher ui;
  WindowRegistry windows(ui);
  bool called = false;
  const WindowHandle w = windows.createWindow([&](const WindowMessage &) -> qint64 {
    called = true;
    return 1;
  });
  ui.shutdown();
  std::atomic<qint64> result{-1};
  std::thread worker([&] { result = windows.sendMessage(w, {}); });
  // No loop runs while the UI thread waits here, so the send must come back by itself. The window
  // was not destroyed; it is the shutdown that turns the message away.
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(windows.postMessage(w, {}));
  EXPECT_FALSE(called);
}
