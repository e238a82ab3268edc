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
// The timer's interval follows the tasks in the list: 50 ms (or a task's own
// shorter interval, 20 ms at least) while any task has an interval of a second
// or less, and 1 s while only longer tasks wait (the day check, automatic sync
// and lock), so a client idle in the tray wakes once a second.  The interval
// is set anew after each walk.
//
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
//      previous addition, and not for more than 3,000 ms, replaces the timer,
//      which may have died (for example across a suspend).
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
  static constexpr int32_t kIdleInterval = 1000;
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
  // The timer interval the tasks now in the list need.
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
  bool fInTimer = false;
};
