// Kept threads: workers and tasks run one after another on the host's one
// thread, a busy host hands work to a thread of its own, a join waits until
// the host let go of the worker, errors reach the joiner, and a batch host
// runs its jobs as batch threads.
#include "platform/hostedtask.h"
#include "platform/threadhost.h"
#include "platform/uidispatcher.h"
#include "platform/workerthread.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

using qvplatform::HostedTask;
using qvplatform::ThreadHost;
using qvplatform::UiDispatcher;
using qvplatform::WorkerThread;

namespace {

class HostedWorker : public WorkerThread {
public:
  explicit HostedWorker(std::function<void()> body) : m_body(std::move(body)) {}
  ~HostedWorker() override { stopAndJoin(); }

private:
  void run() override { m_body(); }
  std::function<void()> m_body;
};

} // namespace

TEST(ThreadHost, WorkersInTurnShareTheKeptThreadAndABusyHostGivesAThreadOfItsOwn) {
  ThreadHost host;
  std::thread::id first;
  std::thread::id second;
  std::thread::id beside;
  {
    HostedWorker worker([&] { first = std::this_thread::get_id(); });
    ASSERT_TRUE(worker.start(host));
    EXPECT_FALSE(worker.start(host));
    worker.join();
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HostedWorker holding([&] {
    second = std::this_thread::get_id();
    released.wait();
  });
  ASSERT_TRUE(holding.start(host));
  HostedWorker other([&] { beside = std::this_thread::get_id(); });
  ASSERT_TRUE(other.start(host));
  other.join();
  release.set_value();
  holding.join();
  EXPECT_EQ(first, second);
  EXPECT_NE(beside, first);
  EXPECT_NE(first, std::this_thread::get_id());
}

// The finished callback runs after the worker counts as finished; a join
// that returned early would let the owner free what the callback uses.
TEST(ThreadHost, AJoinWaitsUntilTheHostLetGoOfTheWorker) {
  UiDispatcher ui;
  ThreadHost host;
  for (bool pumping : {false, true}) {
    std::atomic<bool> callbackDone{false};
    HostedWorker worker([] {});
    worker.setFinishedCallback([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      callbackDone = true;
    });
    ASSERT_TRUE(worker.start(host));
    if (pumping)
      ASSERT_TRUE(worker.joinPumping(ui, std::chrono::seconds(30)));
    else
      worker.join();
    EXPECT_TRUE(callbackDone) << (pumping ? "joinPumping" : "join");
  }
}

TEST(HostedTask, JoinRaisesTheWorksErrorOnTheHostAndBesideIt) {
  ThreadHost host;
  HostedTask ok(host, [] {});
  ok.Join();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HostedTask holding(host, [released] {
    released.wait();
    throw std::runtime_error("on the host");
  });
  HostedTask beside(host, [] { throw std::runtime_error("beside"); });
  EXPECT_THROW(
      {
        try {
          beside.Join();
        } catch (const std::runtime_error &e) {
          EXPECT_STREQ(e.what(), "beside");
          throw;
        }
      },
      std::runtime_error);
  release.set_value();
  EXPECT_THROW(holding.Join(), std::runtime_error);
}

TEST(ThreadHost, ABatchHostRunsItsJobsAsBatchThreads) {
  ThreadHost batch(ThreadHost::Scheduling::Batch);
  ThreadHost normal;
  int batchPolicy = -1;
  int normalPolicy = -1;
  HostedTask(batch, [&] { batchPolicy = sched_getscheduler(0); }).Join();
  HostedTask(normal, [&] { normalPolicy = sched_getscheduler(0); }).Join();
  EXPECT_EQ(batchPolicy, SCHED_BATCH);
  EXPECT_EQ(normalPolicy, SCHED_OTHER);
}
