// The application's one timer and the timer tasks it drives: every delayed
// or repeated piece of UI work (auto-closing notices, the search delay, the
// daily check...) is a TNormalTimerTask here, never a thread or a timer of
// its own.
//
// Time is counted in timer steps, not in elapsed time: at each timer event
// an armed task's ExecInterval shrinks by the timer's interval, and the task
// runs when it reaches 0.  So a task fires every Interval rounded up to whole
// timer intervals (125 ms on a 50 ms timer: every 150 ms).
//
// The timer sleeps until the nearest task is due: after each walk, and when
// a task is added, its interval becomes the time the nearest task still has
// to wait, rounded up to whole steps of 50 ms (or of a short task's own
// interval, 20 ms at least).  Each event credits the armed tasks with the
// interval the timer slept, so a task still fires every Interval rounded up
// to whole steps, and a client whose only tasks are the day check, the
// automatic sync and lock sleeps until the first of them instead of waking
// every step.  A paused task counts as if armed, so that arming it later
// still runs it on time.
//
// A task added while the timer sleeps: when it is due before the sleep
// ends, the whole steps already slept are credited to the other tasks and
// the timer sleeps anew from now; otherwise the new task joins the sleep
// under way and owes the whole steps that passed before it came, so no task
// is credited more than one step it did not wait (as with a timer ticking
// every step).

// Task states (ActiveStatus):
//
//   0 paused --caller sets 1--> 1 armed --ran, not IsLoop--> removed
//                                  |  \--handler threw-----> 255
//                 caller's Cancel  v
//                               255 finished --next event--> removed
//
// Ownership: the scheduler holds each task in a shared pointer.  A caller
// that keeps a task past the event that removes it keeps the shared pointer
// (AddTask), never the raw PNormalTimerTask; a removed task is inert (no
// handler, no parameters, ActiveStatus 255), so cancelling it is harmless.
//
// Invariants:
//   1. DoAppTimer never runs inside itself: a handler that pumps events (a
//      modal dialog, a nested loop) makes the nested timer events return at
//      once, so the walk's indices and tasks stay valid.
//   2. Only the walk removes tasks; tasks added during a walk wait for the
//      next event (the walk visits the count taken at its start).
//   3. The timer exists exactly while the list is not empty (or a restart
//      made one); it is replaced, never deleted inside its own event (the Qt
//      timer is disposed of with deleteLater).
//   4. The stall check: a task added when the timer has not fired since the
//      previous addition, and is more than 3,000 ms late for the event it
//      was set for, replaces the timer, which may have died (for example
//      across a suspend).
//   5. A timer set by the scheduler sleeps a whole number of steps, and no
//      task that is not finished is due before its sleep ends.
//
// Everything runs on the UI thread; the list is also guarded by a lock so a
// task added from elsewhere cannot meet a list being cleared.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "platform/tickclock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TimerScheduler {
public:
  // The one timer: fires its callback every Interval() ms from creation on.
  class Timer {
  public:
    virtual ~Timer() = default;
    virtual int32_t Interval() const = 0;
    virtual void SetInterval(int32_t AInterval) = 0;
  };
  using TimerFactory =
      std::function<std::unique_ptr<Timer>(int32_t AInterval, std::function<void()> AOnTimer)>;
  using TaskRef = std::shared_ptr<TNormalTimerTask>;

  static constexpr int32_t kDefaultInterval = 50;
  static constexpr int32_t kMinInterval = 20;
  static constexpr uint32_t kStallTicks = 3000;

  // A QTimer on the calling thread.
  static TimerFactory QtTimerFactory();

  TimerScheduler(const qvplatform::TickClock &AClock, TimerFactory AFactory);
  ~TimerScheduler();
  TimerScheduler(const TimerScheduler &) = delete;
  TimerScheduler &operator=(const TimerScheduler &) = delete;

  // A new paused task with Interval set, or nullptr for AInterval <= 0.
  TaskRef AddTask(int32_t AInterval);
  // The same for callers that follow the task contract (TQVBaseApp).
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &ADebugHint);
  void RestartAppTimerTaskTimer();
  // One timer event.
  void DoAppTimer();

  // Ends a task early; harmless on a task that is already gone or null.
  static void CancelTask(const TaskRef &ATask);

  bool HasTimer() const { return fAppTimer != nullptr; }
  int32_t TimerInterval() const { return fAppTimer ? fAppTimer->Interval() : 0; }
  std::size_t TaskCount() const;

private:
  void CheckStalledTimer();
  void CreateTimer(int32_t AInterval);
  // Fits the sleep under way to a task just added (see the head comment).
  void FitSleepTo(TNormalTimerTask &ANew);
  // The counting step of the tasks now in the list.
  int32_t Step() const;
  // The sleep the tasks now in the list need: the nearest one's wait rounded
  // up to whole steps; one step when none waits (to drop finished tasks).
  int32_t NeededInterval() const;
  void RunTask(const TaskRef &ATask, int32_t AStep);
  void RemoveTask(const TaskRef &ATask);
  TaskRef TaskAt(std::size_t AIndex) const;

  const qvplatform::TickClock &fClock;
  TimerFactory fFactory;
  std::unique_ptr<Timer> fAppTimer;
  mutable std::mutex fTimerLock;
  std::vector<TaskRef> fTimerTaskList;
  uint32_t fDoAppTimerTick = 0;
  uint32_t fLastDoAppTimerTick = 0;
  uint32_t fArmedTick = 0; // when the timer was last set going
  bool fInTimer = false;
};
