// UI dispatcher: inline calls on the UI thread, worker calls and their errors,
// ordering, joins that serve calls, and shutdown.
#include "platform/threadregistry.h"
#include "platform/uidispatcher.h"
#include "platform/workerthread.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using qvplatform::ThreadRegistry;
using qvplatform::UiDispatcher;
using qvplatform::WorkerThread;

namespace {

// A worker whose body is given by the test.
class LambdaThread : public WorkerThread {
public:
  // The body receives the thread itself so that it can poll stopRequested().
  explicit LambdaThread(std::function<void(LambdaThread &)> body) : m_body(std::move(body)) {}
  // The join has to happen here: once this destructor is done, m_body is destroyed and run() no
  // longer resolves to this class, while the thread could still be using both.
  ~LambdaThread() override { stopAndJoin(); }

private:
  void run() override { m_body(*this); }
  std::function<void(LambdaThread &)> m_body;
};

} // namespace

TEST(UiDispatcher, OnTheUiThreadACallRunsInline) {
  UiDispatcher ui;
  EXPECT_EQ(UiDispatcher::current(), &ui);
  bool ran = false;
  // No loop is running, so a call that was queued instead would wait for ever.
  EXPECT_TRUE(ui.invokeAndWait([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(UiDispatcher, AWorkersCallRunsOnTheUiThreadAndItsErrorReachesTheWorker) {
  UiDispatcher ui;
  std::thread::id ranOn;
  std::atomic<int> stage{0};
  QString caught;
  std::thread worker([&] {
    EXPECT_TRUE(ui.invokeAndWait([&] { ranOn = std::this_thread::get_id(); }));
    try {
      ui.invokeAndWait([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error &e) {
      caught = QString::fromUtf8(e.what());
    }
    stage = 1;
  });
  // Waiting runs the loop that serves the worker's two calls. A plain join() at this point would
  // leave both threads waiting for each other.
  EXPECT_TRUE(qvtest::waitUntil([&] { return stage == 1; }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(caught, QStringLiteral("refused"));
}

TEST(UiDispatcher, CallsRunInTheOrderTheyWereMade) {
  UiDispatcher ui;
  // Needs no lock: the entries are added on the UI thread, which is also where size() is polled.
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      ui.post([&order, i] { order.push_back(i); });
    // The waiting call comes after five posted ones and must not overtake them, so 5 ends up last.
    ui.invokeAndWait([&] { order.push_back(5); });
  });
  EXPECT_TRUE(qvtest::waitUntil([&] { return order.size() == 6; }));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(UiDispatcher, UiThreadJoiningAWorkerServesItsSynchronisedCalls) {
  UiDispatcher ui;
  // Adds 1 for a call that ran on the UI thread and 0 for one that ran elsewhere, so three calls
  // must give 3.
  int servedOnUi = 0;
  const auto uiThread = std::this_thread::get_id();
  LambdaThread worker([&](LambdaThread &) {
    for (int i = 0; i < 3; ++i)
      ui.invokeAndWait([&] { servedOnUi += std::this_thread::get_id() == uiThread; });
  });
  ASSERT_TRUE(worker.start());
  // No Qt loop runs here: without pumping this join would never return.
  EXPECT_TRUE(worker.joinPumping(ui, std::chrono::seconds(30)));
  EXPECT_EQ(servedOnUi, 3);
  EXPECT_TRUE(worker.isFinished());
}

TEST(UiDispatcher, PumpingWaitLeavesPostedCallsToTheLoop) {
  UiDispatcher ui;
  bool posted = false;
  LambdaThread worker([&](LambdaThread &) { ui.post([&] { posted = true; }); });
  ASSERT_TRUE(worker.start());
  // Pumping serves waiting calls only. The posted one stays queued through the join and runs when
  // waitUntil turns the loop.
  ASSERT_TRUE(worker.joinPumping(ui, std::chrono::seconds(30)));
  EXPECT_FALSE(posted);
  EXPECT_TRUE(qvtest::waitUntil([&] { return posted; }));
}

TEST(UiDispatcher, AfterShutdownCallsFailAtOnce) {
  UiDispatcher ui;
  std::atomic<bool> calling{false};
  std::atomic<bool> ran{false};
  // -1 means no answer yet, 0 a refused call and 1 a call that ran.
  std::atomic<int> result{-1};
  std::thread worker([&] {
    calling = true;
    result = ui.invokeAndWait([&] { ran = true; }) ? 1 : 0;
  });
  // Whether the call is already queued or not, shutdown must release it.
  while (!calling)
    std::this_thread::yield();
  // The flag is set just before the call, so shutdown may come before or after the call is queued.
  // No loop has run in either case, so the result must be 0 both ways.
  ui.shutdown();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ran);

  EXPECT_FALSE(ui.invokeAndWait([&] { ran = true; }));
  EXPECT_FALSE(ui.post([&] { ran = true; }));
  // The UI thread goes straight into join() and serves nothing, so this call has to be refused
  // without waiting.
  std::thread late([&] { result = ui.invokeAndWait([&] { ran = true; }) ? 1 : 0; });
  late.join();
  EXPECT_EQ(result, 0);
  // The condition never holds; this just runs the loop for 50 ms, so that a call wrongly left in
  // the queue would show up in ran.
  qvtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(ran);
}

TEST(WorkerThread, ExceptionIsKeptAndStopFlagIsSeen) {
  UiDispatcher ui;
  LambdaThread failing([](LambdaThread &) { throw std::runtime_error("disk full"); });
  ASSERT_TRUE(failing.start());
  EXPECT_FALSE(failing.start());
  // True means the thread ended, not that it succeeded; the exception's text is in failure().
  ASSERT_TRUE(failing.joinPumping(ui, std::chrono::seconds(30)));
  EXPECT_EQ(failing.failure(), QStringLiteral("disk full"));

  std::atomic<bool> sawStop{false};
  LambdaThread looping([&](LambdaThread &self) {
    while (!self.stopRequested())
      std::this_thread::yield();
    sawStop = true;
  });
  ASSERT_TRUE(looping.start());
  // The body ends only when it sees the flag, so the stop must be requested before the wait
  // begins.
  looping.stopAndJoin();
  EXPECT_TRUE(sawStop);
}

TEST(ThreadRegistry, FinishedThreadsAreFreedOnTheUiLoop) {
  UiDispatcher ui;
  ThreadRegistry registry(ui);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(registry.startOwned(std::make_unique<LambdaThread>([&](LambdaThread &) { ++done; })),
              nullptr);
  // Each body counts before its thread finishes, so a registry that has emptied implies that all
  // three ran.
  EXPECT_TRUE(qvtest::waitUntil([&] { return registry.size() == 0; }));
  EXPECT_EQ(done, 3);
}

TEST(ThreadRegistry, StopAndJoinAllStopsWaitsAndServesSynchronisedCalls) {
  UiDispatcher ui;
  ThreadRegistry registry(ui);
  std::atomic<int> stopped{0};
  int served = 0;
  for (int i = 0; i < 4; ++i) {
    registry.startOwned(std::make_unique<LambdaThread>([&](LambdaThread &self) {
      while (!self.stopRequested())
        std::this_thread::yield();
      ui.invokeAndWait([&] { ++served; });
      ++stopped;
    }));
  }
  // The workers spin until told to stop and then call into the UI thread, which is inside this
  // very join. It must serve them there, or neither side would get on.
  registry.stopAndJoinAll();
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(stopped, 4);
  EXPECT_EQ(served, 4);
}

TEST(ThreadRegistry, ShutdownReleasesWorkersThatSynchroniseDuringTheJoin) {
  UiDispatcher ui;
  std::atomic<int> failedCalls{0};
  {
    // The inner scope makes the registry join its worker before failedCalls is read, and while ui
    // still exists.
    ThreadRegistry registry(ui);
    registry.startOwned(std::make_unique<LambdaThread>([&](LambdaThread &self) {
      while (!self.stopRequested())
        std::this_thread::yield();
      failedCalls += !ui.invokeAndWait([] {});
    }));
    // The worker is still waiting for its stop flag here, so its call meets a dispatcher that is
    // already shut down and adds 1 to failedCalls.
    ui.shutdown();
  } // the destructor joins
  EXPECT_EQ(failedCalls, 1);
}
