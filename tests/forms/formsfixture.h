// What the dialog suites share: an application whose version folder lives
// in the test's temporary root, with the log lines it was given.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/settings/quivet_folders.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace qvtest {

class FormsTestApp : public TQVBaseApp {
public:
  FormsTestApp() { Path()->SetV90AppDataRootPath(makeTempDir(QStringLiteral("root")) + u'/'); }
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  int16_t GetAppUIRunMode() override { return RunMode; }
  void SetAppUIRunMode(int16_t AValue) override { RunMode = AValue; }
  void QVLog(const QString &, const QString &AMsg, bool, int32_t) override { Logged << AMsg; }
  // Posts to the command window, as "message/wParam/lParam".
  void PostMessage(uint32_t AMsg, int32_t AWParam, int32_t ALParam) override {
    Posted << QStringLiteral("%1/%2/%3").arg(AMsg).arg(AWParam).arg(ALParam);
  }

  QString Themes() { return Path()->GetQVV90AppVerDataPath() + QStringLiteral("Themes/"); }

  int16_t RunMode = 0;
  QStringList Logged;
  QStringList Posted;
};

// Writes ABytes to AFile, making its folder.
inline void WriteFile(const QString &AFile, const QByteArray &ABytes) {
  QDir().mkpath(QFileInfo(AFile).path());
  QFile out(AFile);
  if (out.open(QIODevice::WriteOnly))
    out.write(ABytes);
}

} // namespace qvtest
