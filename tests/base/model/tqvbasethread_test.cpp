// Thread base: start and join, termination flags, QVSync through the UI thread
// (also while it joins), and the thread registry.
#include "fakes_sync.h"
#include "fakes_user.h"

#include "base/bases/tqvbasesyncthread.h"
#include "base/model/tqvbasethread.h"
#include "platform/uidispatcher.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs a function as its Execute.
class FunctionThread : public TQVBaseThread {
public:
  // Construction starts nothing; the work runs on the new thread once Start is called.
  explicit FunctionThread(std::function<void(FunctionThread &)> AWork)
      : TQVBaseThread(nullptr), fWork(std::move(AWork)) {}
  // The join belongs in this destructor, because fWork is destroyed before the base destructor
  // runs and Execute may still be using it.
  ~FunctionThread() override { WaitFor(); }

  // Atomic because the worker writes it while the test thread may read it.
  std::atomic<bool> Ran{false};

protected:
  void Execute() override {
    Ran = true;
    fWork(*this);
  }

private:
  std::function<void(FunctionThread &)> fWork;
};

// Stands in for a sync run: it only exists to register with its agent.
class IdleMainThread : public TQVBaseSyncMainThread {
public:
  using TQVBaseSyncMainThread::TQVBaseSyncMainThread;

protected:
  void Execute() override {}
};

} // namespace

TEST(BaseThread, RunsOnlyAfterStartAndIsJoinedByItsOwner) {
  std::atomic<bool> go{false};
  FunctionThread thread([&](FunctionThread &) { go = true; });
  EXPECT_FALSE(thread.Ran);
  ASSERT_TRUE(thread.Start());
  // A second Start is refused and returns false.
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.WaitFor());
  EXPECT_TRUE(go);
  EXPECT_TRUE(thread.Finished());
}

// The worker leaves its loop only when it sees Terminated, so the join succeeds only if
// NotifyTerminate reaches that flag as well as the one behind QVIsTerminated.
TEST(BaseThread, NotifyTerminateSetsBothFlagsAndEndsALoopingThread) {
  FunctionThread thread([](FunctionThread &self) {
    while (!self.Terminated())
      std::this_thread::yield();
  });
  ASSERT_TRUE(thread.Start());
  thread.NotifyTerminate();
  EXPECT_TRUE(thread.QVIsTerminated());
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.WaitFor(std::chrono::seconds(30)));
}

// The worker blocks in QVSync1 while this thread blocks in WaitFor. WaitFor must therefore run
// queued calls as it joins, or each would wait for the other until the timeout.
TEST(BaseThread, QVSyncFromAWorkerRunsOnTheUIThreadWhileTheUIThreadJoins) {
  qvplatform::UiDispatcher ui;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::thread::id ranOn;
  bool synced = false;
  FunctionThread thread([&](FunctionThread &self) {
    synced = self.QVSync1(&self, [&] { ranOn = std::this_thread::get_id(); });
  });
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitFor(std::chrono::seconds(30)));
  EXPECT_TRUE(synced);
  EXPECT_EQ(ranOn, uiThread);
}

// A call from the UI thread runs directly; queueing it and waiting would make the thread wait for
// itself.
TEST(BaseThread, QVSync2OnTheUIThreadRunsAtOnce) {
  qvplatform::UiDispatcher ui;
  bool ran = false;
  EXPECT_TRUE(TQVBaseThread::QVSync2(nullptr, [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(BaseThread, QVSyncAfterShutdownFailsAtOnce) {
  qvplatform::UiDispatcher ui;
  ui.shutdown();
  bool ran = false;
  // Starts as true, so the false checked below can only come from QVSync1.
  bool synced = true;
  FunctionThread thread(
      [&](FunctionThread &self) { synced = self.QVSync1(&self, [&] { ran = true; }); });
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitFor(std::chrono::seconds(30)));
  EXPECT_FALSE(synced);
  EXPECT_FALSE(ran);
}

TEST(SyncMainThread, ALaterThreadKeepsItsRegistrationWhenAnEarlierOneGoes) {
  FakeQuivetUser user(nullptr);
  FakeSyncAgent agent(&user);
  // The agent must be set before the threads are made, since they are given only the user and
  // register through it.
  user.SetFakeSyncAgent(&agent);

  auto first = std::make_unique<IdleMainThread>(&user);
  EXPECT_EQ(agent.SyncMainThread(), first.get());
  EXPECT_EQ(first->SyncAgent(), &agent);
  auto second = std::make_unique<IdleMainThread>(&user);
  EXPECT_EQ(agent.SyncMainThread(), second.get());

  // The destructor may clear the agent's pointer only while it still names the thread being
  // destroyed; otherwise the second thread would lose its registration here.
  first.reset();
  EXPECT_EQ(agent.SyncMainThread(), second.get());
  second.reset();
  EXPECT_EQ(agent.SyncMainThread(), nullptr);
}
