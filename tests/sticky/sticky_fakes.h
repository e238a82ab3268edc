// The application and UI manager of the sticky note suites: the
// application's timer scheduler fired by the test, and a data root holding
// the theme's sticky note file and a quick editor page (a placeholder for
// the fake engine, or the real pages).
#pragma once

#include "app/timerscheduler.h"
#include "app/tqvuimgr.h"
#include "base/settings/quivet_folders.h"
#include "editor_fakes.h"
#include "platform/uidispatcher.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

namespace {

class FakeClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now; }
  uint32_t Now = 1000;
};

struct NoTimer : TimerScheduler::Timer {
  int32_t Interval() const override { return 50; }
  void SetInterval(int32_t) override {}
};

// The application with its timer scheduler (fired by the test) and a data
// root holding the theme's sticky note file and a quick editor page.
class StickyApp : public EditorTestApp {
public:
  // AEditorDir: the folder of the real editor pages, else a placeholder.
  explicit StickyApp(const QString &AEditorDir = {}) {
    Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")) + u'/');
    const QString version = Path()->GetQVV90AppVerDataPath();
    QDir().mkpath(version + QStringLiteral("Themes/default/zh_cn"));
    QFile::copy(QStringLiteral(QVTEST_THEMES "/default/zh_cn/StickyNote.jui"),
                version + QStringLiteral("Themes/default/zh_cn/StickyNote.jui"));
    if (!AEditorDir.isEmpty()) {
      QFile::link(AEditorDir, version + QStringLiteral("Editor"));
      return;
    }
    QDir().mkpath(version + QStringLiteral("Editor"));
    QFile page(version + QStringLiteral("Editor/quickeditorc.html"));
    if (page.open(QIODevice::WriteOnly))
      page.write("<html></html>");
  }
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &AHint) override {
    return Scheduler.AddTimerTask(AInterval, AHint);
  }
  // Moves the clock on by AMs in timer steps.
  void Elapse(int AMs) {
    for (int step = 0; step < AMs; step += 50) {
      Clock.Now += 50;
      Scheduler.DoAppTimer();
    }
  }

  FakeClock Clock;
  TimerScheduler Scheduler{
      Clock, [](int32_t, std::function<void()>) { return std::make_unique<NoTimer>(); }};
};

class RecordingUIMgr : public TQVUIMgr {
public:
  using TQVUIMgr::TQVUIMgr;
  void ShowAppMsgHint(const QString &AHint, int32_t, TfrmAppBaseForm *) override { Hints << AHint; }
  QStringList Hints;
};

} // namespace
