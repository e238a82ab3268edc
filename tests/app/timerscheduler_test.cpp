// Timer tasks on an injected tick clock: rounding to timer steps, sleeping
// until the next due task, one-shot and paused tasks, a throwing handler,
// and tasks changed during the walk.
#include "app/timerscheduler.h"

#include "testenv.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

class FakeClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return fNow; }
  uint32_t fNow = 1000;
};

// Records the timers the scheduler makes; the test fires them by hand.
struct FakeTimers {
  struct Timer : TimerScheduler::Timer {
    explicit Timer(FakeTimers &AOwner, int32_t AInterval) : fOwner(AOwner), fInterval(AInterval) {
      ++fOwner.fAlive;
    }
    ~Timer() override { --fOwner.fAlive; }
    int32_t Interval() const override { return fInterval; }
    void SetInterval(int32_t AInterval) override { fInterval = AInterval; }
    FakeTimers &fOwner;
    int32_t fInterval;
  };

  TimerScheduler::TimerFactory Factory() {
    return [this](int32_t AInterval, std::function<void()>) {
      ++fCreated;
      return std::make_unique<Timer>(*this, AInterval);
    };
  }
  int fCreated = 0;
  int fAlive = 0;
};

class TimerSchedulerTest : public ::testing::Test {
protected:
  // The timer's next event, when it is due.
  void Fire() {
    fClock.fNow += uint32_t(fScheduler.TimerInterval());
    fScheduler.DoAppTimer();
  }
  TimerScheduler::TaskRef Arm(int32_t AInterval, bool ALoop, TNormalTimerEvent AHandler) {
    TimerScheduler::TaskRef task = fScheduler.AddTask(AInterval);
    task->IsLoop = ALoop;
    task->OnTimerEvent = std::move(AHandler);
    task->ActiveStatus = TimerTaskArmed;
    return task;
  }

  FakeClock fClock;
  FakeTimers fTimers;
  TimerScheduler fScheduler{fClock, fTimers.Factory()};
};

} // namespace

TEST_F(TimerSchedulerTest, NonPositiveIntervalGivesNoTaskAndNoTimer) {
  EXPECT_EQ(fScheduler.AddTask(0), nullptr);
  EXPECT_EQ(fScheduler.AddTimerTask(-5, QStringLiteral("x")), nullptr);
  EXPECT_FALSE(fScheduler.HasTimer());
}

TEST_F(TimerSchedulerTest, LoopFiresEveryIntervalRoundedUpToTimerSteps) {
  const struct {
    int32_t interval;
    int expectedRuns; // within 1,000 ms
  } cases[] = {{50, 20}, {125, 6}, {150, 6}, {300, 3}, {1000, 1}};
  for (const auto &c : cases) {
    int runs = 0;
    const uint32_t start = fClock.fNow;
    const auto task = Arm(c.interval, true, [&](PNormalTimerTask) {
      ++runs;
      EXPECT_EQ((fClock.fNow - start) % 50, 0u) << c.interval;
    });
    while (fClock.fNow + uint32_t(fScheduler.TimerInterval()) <= start + 1000)
      Fire();
    EXPECT_EQ(runs, c.expectedRuns) << c.interval;
    TimerScheduler::CancelTask(task);
    Fire();
  }
  EXPECT_EQ(fScheduler.TaskCount(), 0u);
}

TEST_F(TimerSchedulerTest, OneShotRunsOnceIsRemovedAndTheTimerGoes) {
  int runs = 0;
  int32_t tickSeen = 0;
  const auto task = Arm(100, false, [&](PNormalTimerTask t) {
    ++runs;
    tickSeen = t->ExecTick;
  });
  EXPECT_TRUE(fScheduler.HasTimer());
  EXPECT_EQ(fScheduler.TimerInterval(), 100);
  Fire();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(tickSeen, 100);
  EXPECT_EQ(fScheduler.TaskCount(), 0u);
  EXPECT_FALSE(fScheduler.HasTimer());
  // The caller's handle outlives the task and is inert.
  EXPECT_EQ(task->ActiveStatus, TimerTaskFinished);
  EXPECT_FALSE(task->OnTimerEvent);
  TimerScheduler::CancelTask(task);
}

TEST_F(TimerSchedulerTest, PausedTasksWaitAndFinishedOnesAreRemoved) {
  TimerScheduler::TaskRef paused = fScheduler.AddTask(50);
  int runs = 0;
  paused->OnTimerEvent = [&](PNormalTimerTask) { ++runs; };
  const auto cancelled = Arm(50, true, [&](PNormalTimerTask) { ++runs; });
  TimerScheduler::CancelTask(cancelled);
  Fire();
  Fire();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(fScheduler.TaskCount(), 1u);
  paused->ActiveStatus = TimerTaskArmed;
  Fire();
  EXPECT_EQ(runs, 1);
}

TEST_F(TimerSchedulerTest, ThrowingHandlerDiesAndOthersContinue) {
  int good = 0;
  int bad = 0;
  Arm(50, true, [&](PNormalTimerTask) { ++good; });
  const auto failing = Arm(50, true, [&](PNormalTimerTask) {
    ++bad;
    throw std::runtime_error("handler failed");
  });
  Fire();
  Fire();
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(good, 2);
  EXPECT_EQ(fScheduler.TaskCount(), 1u);
  EXPECT_EQ(failing->ActiveStatus, TimerTaskFinished);
}

TEST_F(TimerSchedulerTest, HandlerMayAddAndCancelTasksDuringTheWalk) {
  int added = 0;
  int victim = 0;
  TimerScheduler::TaskRef victimTask = Arm(50, true, [&](PNormalTimerTask) { ++victim; });
  TimerScheduler::TaskRef child;
  Arm(50, false, [&](PNormalTimerTask) {
    TimerScheduler::CancelTask(victimTask); // visited later in this walk
    child = Arm(50, false, [&](PNormalTimerTask) { ++added; });
  });
  Fire();
  EXPECT_EQ(victim, 0);
  EXPECT_EQ(added, 0); // added during the walk: waits for the next event
  EXPECT_EQ(fScheduler.TaskCount(), 1u);
  Fire();
  EXPECT_EQ(added, 1);
  EXPECT_FALSE(fScheduler.HasTimer());
  TimerScheduler::CancelTask(child); // after it is gone
}

TEST_F(TimerSchedulerTest, NestedTimerEventsInsideAHandlerDoNothing) {
  int outer = 0;
  int other = 0;
  Arm(50, true, [&](PNormalTimerTask) { ++other; });
  Arm(50, true, [&](PNormalTimerTask t) {
    ++outer;
    // A modal loop inside a handler lets the timer fire again.
    Fire();
    Fire();
    t->IsLoop = false;
  });
  Fire();
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(fScheduler.TaskCount(), 1u);
}

TEST_F(TimerSchedulerTest, IntervalIsLoweredButNeverBelowTheMinimum) {
  Arm(30, true, nullptr);
  EXPECT_EQ(fScheduler.TimerInterval(), 30);
  Arm(5, true, nullptr);
  EXPECT_EQ(fScheduler.TimerInterval(), TimerScheduler::kMinInterval);
  Arm(500, true, nullptr);
  EXPECT_EQ(fScheduler.TimerInterval(), TimerScheduler::kMinInterval);
}

// An idle client (the day check alone) does not wake until that task is
// due; a task added meanwhile shortens the sleep without losing the time the
// others already waited, and one due later joins the sleep under way.
TEST_F(TimerSchedulerTest, SleepsUntilTheNextDueTask) {
  const uint32_t start = fClock.fNow;
  std::vector<uint32_t> dayChecks;
  Arm(300000, true, [&](PNormalTimerTask) { dayChecks.push_back(fClock.fNow - start); });
  EXPECT_EQ(fScheduler.TimerInterval(), 300000);

  fClock.fNow += 100000; // a key in the search box, a third of the way
  std::vector<uint32_t> searches;
  Arm(350, false, [&](PNormalTimerTask) { searches.push_back(fClock.fNow - start); });
  EXPECT_EQ(fScheduler.TimerInterval(), 350);
  Fire();
  EXPECT_EQ(searches, std::vector<uint32_t>{100350});
  EXPECT_EQ(fScheduler.TimerInterval(), 300000 - 100350);

  fClock.fNow += 300000 - 100350 - 100; // 100 ms before the day check
  std::vector<uint32_t> notices;
  Arm(5000, false, [&](PNormalTimerTask) { notices.push_back(fClock.fNow - start); });
  EXPECT_EQ(fScheduler.TimerInterval(), 300000 - 100350) << "the day check comes first";
  fClock.fNow = start + 300000; // the event the timer was set for
  fScheduler.DoAppTimer();
  EXPECT_EQ(dayChecks, std::vector<uint32_t>{300000});
  EXPECT_TRUE(notices.empty());
  Fire();
  EXPECT_EQ(notices, std::vector<uint32_t>{299900 + 5000});
  EXPECT_EQ(fScheduler.TimerInterval(), 300000 - 4900);
  Fire();
  EXPECT_EQ(dayChecks, (std::vector<uint32_t>{300000, 600000}));
}

TEST_F(TimerSchedulerTest, AStalledTimerIsReplacedWhenATaskIsAdded) {
  Arm(1000, true, nullptr);
  Fire();
  ASSERT_EQ(fTimers.fCreated, 1);
  fScheduler.AddTask(100); // the timer fired since the last addition: fine
  fClock.fNow += 10000;
  fScheduler.AddTask(100); // no event since the previous addition, 10 s ago
  EXPECT_EQ(fTimers.fCreated, 2);
  EXPECT_EQ(fTimers.fAlive, 1);
  EXPECT_EQ(fScheduler.TimerInterval(), 100); // the old timer's interval

  Fire();
  fClock.fNow += 2000;
  fScheduler.AddTask(100);
  fScheduler.AddTask(100); // stalled, but only 2 s
  EXPECT_EQ(fTimers.fCreated, 2);
}

// A timer asleep until a far task is due is not stalled while it sleeps.
TEST_F(TimerSchedulerTest, ALongSleepIsNoStall) {
  Arm(300000, true, nullptr);
  Fire();
  fScheduler.AddTask(400000);
  fClock.fNow += 200000;
  fScheduler.AddTask(400000);
  EXPECT_EQ(fTimers.fCreated, 1);
}

TEST_F(TimerSchedulerTest, RestartKeepsTheIntervalWithAFloor) {
  Arm(40, true, nullptr);
  fScheduler.RestartAppTimerTaskTimer();
  EXPECT_EQ(fScheduler.TimerInterval(), 40);
  EXPECT_EQ(fTimers.fCreated, 2);
  EXPECT_EQ(fTimers.fAlive, 1);
}

TEST_F(TimerSchedulerTest, RestartWithoutATimerMakesOneAtTheMinimum) {
  fScheduler.RestartAppTimerTaskTimer();
  EXPECT_EQ(fScheduler.TimerInterval(), TimerScheduler::kMinInterval);
  Fire(); // an empty list lets the timer go again
  EXPECT_FALSE(fScheduler.HasTimer());
}

TEST(TimerSchedulerQt, RealTimerDrivesTasksAndSurvivesANestedLoop) {
  qvplatform::TickClock clock;
  TimerScheduler scheduler(clock, TimerScheduler::QtTimerFactory());
  int runs = 0;
  bool nestedDone = false;
  TimerScheduler::TaskRef task = scheduler.AddTask(20);
  task->IsLoop = true;
  task->OnTimerEvent = [&](PNormalTimerTask t) {
    if (++runs == 2) {
      // A nested loop inside the handler; the timer keeps firing meanwhile.
      QEventLoop loop;
      QTimer::singleShot(100, &loop, &QEventLoop::quit);
      loop.exec();
      nestedDone = true;
    }
    if (runs == 3)
      t->IsLoop = false;
  };
  task->ActiveStatus = TimerTaskArmed;
  EXPECT_TRUE(qvtest::waitUntil([&] { return !scheduler.HasTimer(); }));
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(nestedDone);
}
