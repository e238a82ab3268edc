#include "app/timerscheduler.h"

#include <QTimer>

#include <algorithm>

namespace {

// Deleting a QTimer inside its own timeout is not allowed: the timer is
// stopped at once and deleted when the loop is back on top.
class QtAppTimer : public TimerScheduler::Timer {
public:
  QtAppTimer(int32_t AInterval, std::function<void()> AOnTimer) : fTimer(new QTimer) {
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

// The timer interval one task needs.
int32_t StepFor(int32_t ATaskInterval) {
  if (ATaskInterval > TimerScheduler::kIdleInterval)
    return TimerScheduler::kIdleInterval;
  return std::clamp(ATaskInterval, TimerScheduler::kMinInterval, TimerScheduler::kDefaultInterval);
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
  const std::lock_guard<std::mutex> lock(fTimerLock);
  fTimerTaskList.push_back(task);
  const int32_t step = StepFor(AInterval);
  if (!fAppTimer)
    CreateTimer(step);
  else if (step < fAppTimer->Interval())
    fAppTimer->SetInterval(step);
  return task;
}

PNormalTimerTask TimerScheduler::AddTimerTask(int32_t AInterval, const QString &ADebugHint) {
  (void)ADebugHint; // kept for the callers' readability only
  return AddTask(AInterval).get();
}

void TimerScheduler::CheckStalledTimer() {
  if (fDoAppTimerTick != fLastDoAppTimerTick) {
    fLastDoAppTimerTick = fDoAppTimerTick;
    return;
  }
  if (fDoAppTimerTick != 0 && fAppTimer && fClock.now() - fDoAppTimerTick > kStallTicks)
    RestartAppTimerTaskTimer();
}

void TimerScheduler::CreateTimer(int32_t AInterval) {
  fAppTimer = fFactory(AInterval, [this] { DoAppTimer(); });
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

int32_t TimerScheduler::NeededInterval() const {
  const std::lock_guard<std::mutex> lock(fTimerLock);
  int32_t needed = kIdleInterval;
  for (const TaskRef &task : fTimerTaskList)
    needed = std::min(needed, StepFor(task->Interval));
  return needed;
}

TimerScheduler::TaskRef TimerScheduler::TaskAt(std::size_t AIndex) const {
  const std::lock_guard<std::mutex> lock(fTimerLock);
  return AIndex < fTimerTaskList.size() ? fTimerTaskList[AIndex] : nullptr;
}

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
  for (std::size_t i = TaskCount(); i-- > 0;) {
    if (TaskRef task = TaskAt(i))
      RunTask(task, step);
  }
  if (TaskCount() == 0)
    fAppTimer.reset();
  else if (const int32_t needed = NeededInterval(); needed != TimerInterval())
    fAppTimer->SetInterval(needed);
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
  if (task.ExecInterval < 1)
    task.ExecInterval = task.Interval;
  task.ExecTick += AStep;
  task.ExecInterval -= AStep;
  if (task.ExecInterval > 0)
    return;
  // A copy: the handler may clear or replace its own slot.
  const TNormalTimerEvent handler = task.OnTimerEvent;
  if (handler) {
    try {
      handler(ATask.get());
    } catch (...) {
      task.IsLoop = false;
      task.ActiveStatus = TimerTaskFinished;
      task.OnTimerEvent = nullptr;
    }
  }
  if (!task.IsLoop)
    RemoveTask(ATask);
}
