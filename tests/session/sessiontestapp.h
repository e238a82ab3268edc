// The application object of the session suites: the local note service's
// addresses (TestNetApp), a private data root, and the commands it posts and
// the timer tasks it is given kept for the test to read and to run.
#pragma once

#include "noteservicefixture.h"

#include "base/settings/quivet_folders.h"
#include "platform/quivetappcmd.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"
#include "testenv.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <utility>
#include <vector>

class SessionTestApp : public TestNetApp {
public:
  explicit SessionTestApp(const LocalNoteService &AService) : TestNetApp(AService) {
    Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")));
  }

  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &AHint) override {
    Tasks.push_back({AHint, std::make_unique<TNormalTimerTask>()});
    Tasks.back().second->Interval = AInterval;
    return Tasks.back().second.get();
  }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    if (Msg == qvplatform::QuivetAppCmd)
      Posts.emplace_back(wParam, lParam);
  }
  QString GetCurrentUserSid() override { return Sid; }

  // The armed task of that name, nullptr when none.
  PNormalTimerTask Task(const QString &AHint) const {
    for (const auto &[hint, task] : Tasks)
      if (hint == AHint && task->ActiveStatus == TimerTaskArmed)
        return task.get();
    return nullptr;
  }
  // Runs a task as the application's timer does when it is due.
  static void Fire(PNormalTimerTask ATask) {
    TNormalTimerEvent event = ATask->OnTimerEvent;
    if (event)
      event(ATask);
    if (!ATask->IsLoop)
      ATask->ActiveStatus = TimerTaskFinished;
  }
  bool Posted(uint32_t ACode, int32_t ALParam) const {
    for (const auto &[code, lParam] : Posts)
      if (code == int32_t(ACode) && lParam == ALParam)
        return true;
    return false;
  }

  std::vector<std::pair<QString, std::unique_ptr<TNormalTimerTask>>> Tasks;
  std::vector<std::pair<int32_t, int32_t>> Posts;
  QString Sid = QStringLiteral("uid:1000");
};

class ManualClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now; }
  uint32_t Now = 0xFFFF0000u; // near the wrap, so differences must wrap right
};

// The service's request log (every device), oldest first.
inline QJsonArray ServiceLog(LocalNoteService &AService) {
  return AService.WholeLog();
}

// Waits until ACount requests hang on the service's fault rules.
inline bool WaitHung(LocalNoteService &AService, int ACount) {
  return qvtest::waitUntil([&AService, ACount] { return AService.HungCount() == ACount; },
                           std::chrono::seconds(20));
}
