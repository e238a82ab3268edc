/*
 * Drives a list of tasks from one timer that sleeps until the nearest task is due. AddTask lists a
 * task, then makes the timer or fits the sleep under way to the newcomer. Each timer event enters
 * DoAppTimer, which credits the interval slept through RunTask, runs the tasks whose wait is used
 * up and takes the next sleep from NeededInterval. fArmedTick must be renewed whenever the timer
 * is set, since FitSleepTo and CheckStalledTimer measure from it. fTimerLock guards the list alone
 * and isn't held while handlers run.
 */
#include "app/timerscheduler.h"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// Deleting a QTimer inside its own timeout is not allowed: the timer is
// stopped at once and deleted when the loop is back on top.
class QtAppTimer : public TimerScheduler::Timer {
public:
  QtAppTimer(int32_t AInterval, std::function<void()> AOnTimer) : fTimer(new QTimer) {
    // The handler lives in fTimer's own connection, so it outlasts a QtAppTimer destroyed inside
    // the call, as when DoAppTimer drops the timer of an empty list.
    QObject::connect(fTimer, &QTimer::timeout, fTimer, std::move(AOnTimer));
    fTimer->start(AInterval);
  }
  ~QtAppTimer() override {
    fTimer->stop();
    fTimer->deleteLater();
  }
  int32_t Interval() const override { return fTimer->interval(); }
  void SetInterval(int32_t AInterval) override { fTimer->setInterval(AInterval); }

private:
  QTimer *fTimer;
};

// The counting step one task needs.
int32_t StepFor(int32_t ATaskInterval) {
  return std::clamp(ATaskInterval, TimerScheduler::kMinInterval, TimerScheduler::kDefaultInterval);
}

// What the task still has to wait; its next wait starts at its interval.
int32_t WaitLeft(const TNormalTimerTask &ATask) {
  return ATask.ExecInterval < 1 ? ATask.Interval : ATask.ExecInterval;
}

// AStep of waiting credited to a task, as a timer event does.
void Credit(TNormalTimerTask &ATask, int32_t AStep) {
  // An overshoot isn't carried over: 125 credited with 150 falls to -25 and the task runs, and the
  // next credit starts from the full 125 again.
  if (ATask.ExecInterval < 1)
    ATask.ExecInterval = ATask.Interval;
  ATask.ExecTick += AStep;
  ATask.ExecInterval -= AStep;
}

int64_t RoundUpToSteps(int32_t AWait, int32_t AStep) {
  // 125 in steps of 50 gives 174 / 50 * 50 = 150; 64 bits keep the sum from overflowing for waits
  // near INT32_MAX.
  return (int64_t(AWait) + AStep - 1) / AStep * AStep;
}

// Leaves a removed task inert for whoever still holds it.
void Retire(TNormalTimerTask &ATask) {
  ATask.ActiveStatus = TimerTaskFinished;
  ATask.IsLoop = false;
  ATask.OnTimerEvent = nullptr;
  ATask.ObjectParam = nullptr;
}

} // namespace

TimerScheduler::TimerFactory TimerScheduler::QtTimerFactory() {
  return [](int32_t AInterval, std::function<void()> AOnTimer) -> std::unique_ptr<Timer> {
    return std::make_unique<QtAppTimer>(AInterval, std::move(AOnTimer));
  };
}

TimerScheduler::TimerScheduler(const qvplatform::TickClock &AClock, TimerFactory AFactory)
    : fClock(AClock), fFactory(std::move(AFactory)) {}

TimerScheduler::~TimerScheduler() {
  fAppTimer.reset();
  std::vector<TaskRef> tasks;
  {
    const std::lock_guard<std::mutex> lock(fTimerLock);
    tasks.swap(fTimerTaskList);
  }
  // Retired outside the lock: dropping a handler can run destructors of what it captured, and
  // fTimerLock isn't recursive.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    Retire(**it);
}

std::size_t TimerScheduler::TaskCount() const {
  const std::lock_guard<std::mutex> lock(fTimerLock);
  return fTimerTaskList.size();
}

TimerScheduler::TaskRef TimerScheduler::AddTask(int32_t AInterval) {
  if (AInterval <= 0)
    return nullptr;
  CheckStalledTimer();
  auto task = std::make_shared<TNormalTimerTask>();
  task->Interval = AInterval;
  {
    const std::lock_guard<std::mutex> lock(fTimerLock);
    fTimerTaskList.push_back(task);
  }
  if (!fAppTimer)
    CreateTimer(NeededInterval());
  else if (!fInTimer) // a walk under way sets the next sleep when it ends
    FitSleepTo(*task);
  return task;
}

void TimerScheduler::FitSleepTo(TNormalTimerTask &ANew) {
  const int32_t sleep = fAppTimer->Interval();
  const int32_t step = Step();
  const int64_t elapsed = fClock.now() - fArmedTick;
  // Whole steps slept; never all of the sleep, so no task becomes due here.
  const int32_t slept =
      int32_t(std::clamp<int64_t>(elapsed / step * step, 0, std::max(0, sleep - step)));
  const int64_t newDue = RoundUpToSteps(ANew.Interval, step);
  // With 420 of a 1000 ms sleep gone and a step of 50, slept is 400. A task of 900 is due after
  // the 580 left, so it gets 1300, keeps 300 when the event credits 1000, and runs about 880 ms
  // after it was added. A task of 125 is due at 150, so the others are credited 400 and the sleep
  // starts over.
  if (newDue >= sleep - elapsed) {
    ANew.ExecInterval = ANew.Interval + slept;
    ANew.ExecTick = -slept;
    return;
  }
  for (std::size_t i = TaskCount(); i-- > 0;) {
    const TaskRef task = TaskAt(i);
    if (task && task.get() != &ANew && task->ActiveStatus == TimerTaskArmed)
      Credit(*task, slept);
  }
  fAppTimer->SetInterval(NeededInterval());
  fArmedTick = fClock.now();
}

PNormalTimerTask TimerScheduler::AddTimerTask(int32_t AInterval, const QString &ADebugHint) {
  (void)ADebugHint; // kept for the callers' readability only
  return AddTask(AInterval).get();
}

void TimerScheduler::CheckStalledTimer() {
  // The first addition after an event only notes its tick; a later one with no event between tests
  // the delay, so a 50 ms timer is replaced once more than 3050 ms have passed since it was set.
  if (fDoAppTimerTick != fLastDoAppTimerTick) {
    fLastDoAppTimerTick = fDoAppTimerTick;
    return;
  }
  if (fDoAppTimerTick != 0 && fAppTimer &&
      fClock.now() - fArmedTick > uint32_t(fAppTimer->Interval()) + kStallTicks)
    RestartAppTimerTaskTimer();
}

void TimerScheduler::CreateTimer(int32_t AInterval) {
  fAppTimer = fFactory(AInterval, [this] { DoAppTimer(); });
  fArmedTick = fClock.now();
}

void TimerScheduler::RestartAppTimerTaskTimer() {
  const int32_t interval = TimerInterval();
  fAppTimer.reset();
  CreateTimer(std::max(interval, kMinInterval));
}

void TimerScheduler::CancelTask(const TaskRef &ATask) {
  if (!ATask)
    return;
  ATask->ActiveStatus = TimerTaskFinished;
  ATask->OnTimerEvent = nullptr;
}

int32_t TimerScheduler::Step() const {
  const std::lock_guard<std::mutex> lock(fTimerLock);
  int32_t step = kDefaultInterval;
  for (const TaskRef &task : fTimerTaskList)
    step = std::min(step, StepFor(task->Interval));
  return step;
}

int32_t TimerScheduler::NeededInterval() const {
  const int32_t step = Step();
  const std::lock_guard<std::mutex> lock(fTimerLock);
  int32_t wait = step;
  bool waiting = false;
  for (const TaskRef &task : fTimerTaskList) {
    if (task->ActiveStatus == TimerTaskFinished)
      continue;
    // The first waiting task replaces the one-step default rather than being compared with it;
    // otherwise no sleep could outlast a step.
    wait = waiting ? std::min(wait, WaitLeft(*task)) : WaitLeft(*task);
    waiting = true;
  }
  return int32_t(std::clamp<int64_t>(RoundUpToSteps(wait, step), step, INT32_MAX / step * step));
}

TimerScheduler::TaskRef TimerScheduler::TaskAt(std::size_t AIndex) const {
  const std::lock_guard<std::mutex> lock(fTimerLock);
  return AIndex < fTimerTaskList.size() ? fTimerTaskList[AIndex] : nullptr;
}

// ATask must not refer to the list's own element, which erase would overwrite or destroy before
// Retire uses it; the walk passes its own copy.
void TimerScheduler::RemoveTask(const TaskRef &ATask) {
  {
    const std::lock_guard<std::mutex> lock(fTimerLock);
    auto it = std::find(fTimerTaskList.begin(), fTimerTaskList.end(), ATask);
    if (it != fTimerTaskList.end())
      fTimerTaskList.erase(it);
  }
  Retire(*ATask);
}

void TimerScheduler::DoAppTimer() {
  if (fInTimer)
    return; // invariant 1
  fInTimer = true;
  fDoAppTimerTick = fClock.now();
  const int32_t step = TimerInterval();
  // Runs from the back: removing entry i moves only entries already visited, and a handler's new
  // tasks land behind them.
  for (std::size_t i = TaskCount(); i-- > 0;) {
    if (TaskRef task = TaskAt(i))
      RunTask(task, step);
  }
  if (TaskCount() == 0) {
    fAppTimer.reset();
  } else if (fAppTimer) {
    if (const int32_t needed = NeededInterval(); needed != TimerInterval())
      fAppTimer->SetInterval(needed);
    fArmedTick = fClock.now();
  }
  fInTimer = false;
}

void TimerScheduler::RunTask(const TaskRef &ATask, int32_t AStep) {
  TNormalTimerTask &task = *ATask;
  if (task.ActiveStatus == TimerTaskPaused)
    return;
  if (task.ActiveStatus == TimerTaskFinished) {
    RemoveTask(ATask);
    return;
  }
  Credit(task, AStep);
  if (task.ExecInterval > 0)
    return;
  // A copy: the handler may clear or replace its own slot.
  const TNormalTimerEvent handler = task.OnTimerEvent;
  if (handler) {
    try {
      handler(ATask.get());
    } catch (...) {
      // Nothing thrown may leave the walk, or fInTimer would stay set and every later event would
      // return at once.
      task.IsLoop = false;
      task.ActiveStatus = TimerTaskFinished;
      task.OnTimerEvent = nullptr;
    }
  }
  if (!task.IsLoop)
    RemoveTask(ATask);
}
