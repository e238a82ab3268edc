// What the UI kit suites share: an application whose timer tasks the test
// fires by hand, a theme folder built on the fly, and picture helpers.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "ui/theme/tdatamodulenote.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <list>
#include <memory>

namespace uitest {

// Keeps the timer tasks it hands out, so a test can fire them.
class TaskApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &) override {
    Tasks.push_back(std::make_unique<TNormalTimerTask>());
    Tasks.back()->Interval = AInterval;
    return Tasks.back().get();
  }
  // Runs every armed task once, as the scheduler does when its time is up.
  void FireTasks() {
    for (auto &task : Tasks)
      if (task->ActiveStatus == TimerTaskArmed && task->OnTimerEvent)
        task->OnTimerEvent(task.get());
  }
  std::list<std::unique_ptr<TNormalTimerTask>> Tasks;
};

inline void WriteText(const QString &AFile, const QByteArray &AText) {
  QDir().mkpath(QFileInfo(AFile).path());
  QFile file(AFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AText);
}

inline void WritePicture(const QString &AFile, QColor AColor, QSize ASize = QSize(8, 8)) {
  QDir().mkpath(QFileInfo(AFile).path());
  QImage image(ASize, QImage::Format_ARGB32);
  image.fill(AColor);
  ASSERT_TRUE(image.save(AFile, "PNG"));
}

inline QColor CentreColor(const QPixmap &APixmap) {
  const QImage image = APixmap.toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

inline QColor ColorAt(QWidget &AWidget, QPoint APoint) {
  const QImage image = AWidget.grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(int(APoint.x() * ratio), int(APoint.y() * ratio));
}

// A UI manager that only keeps the theme name.
class ThemeOnlyUIMgr : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return false; }
  bool TryAskUserConfirmDeleteTrashNote() override { return false; }
  bool TryAskUserConfirmEmptyTrash() override { return false; }
  bool TryAskUserConfirmDeleteCategory() override { return false; }
  bool TryAskUserConfirm(const QString &, bool &) override { return false; }
};

// A theme data module over a fresh themes folder.
struct ThemeFolder {
  ThemeFolder() : Path(qvtest::makeTempDir(QStringLiteral("themes")) + u'/') {
    Module = std::make_unique<TDataModuleNote>(nullptr);
    Module->SetThemesPath(Path);
  }
  QString Path;
  std::unique_ptr<TDataModuleNote> Module;
};

} // namespace uitest
