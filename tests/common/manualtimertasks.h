// Timer tasks that run only when a test says so.
//
// A test app hands its AddTimerTask calls to this list, and the test runs
// every armed task once per Run, whatever its interval: timed behaviour is
// then stepped through deterministically instead of waited for.  Finished
// and one-shot tasks are dropped after they ran.
#pragma once

#include "base/bases/tqvbaseapp.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qvtest {

class ManualTimerTasks {
public:
  PNormalTimerTask Add(int32_t AInterval) {
    auto task = std::make_unique<TNormalTimerTask>();
    task->Interval = AInterval;
    task->ExecInterval = AInterval;
    fTasks.push_back(std::move(task));
    return fTasks.back().get();
  }

  // Tasks added while running wait for the next Run.
  void Run() {
    const size_t count = fTasks.size();
    for (size_t i = 0; i < count; ++i) {
      TNormalTimerTask *task = fTasks[i].get();
      if (task->ActiveStatus != TimerTaskArmed || !task->OnTimerEvent)
        continue;
      task->OnTimerEvent(task);
      if (!task->IsLoop)
        task->ActiveStatus = TimerTaskFinished;
    }
    std::erase_if(fTasks, [](const std::unique_ptr<TNormalTimerTask> &ATask) {
      return ATask->ActiveStatus == TimerTaskFinished;
    });
  }

  int Live() const {
    return int(std::count_if(fTasks.begin(), fTasks.end(), [](const auto &ATask) {
      return ATask->ActiveStatus == TimerTaskArmed && ATask->OnTimerEvent;
    }));
  }

  const std::vector<std::unique_ptr<TNormalTimerTask>> &All() const { return fTasks; }

private:
  std::vector<std::unique_ptr<TNormalTimerTask>> fTasks;
};

} // namespace qvtest
