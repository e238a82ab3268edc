// What the desktop suites share: an application object that records what
// the tools post, log and ask of it, and a way to run a step of a tool in a
// child process that is killed at a chosen point.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qvtest {

class DesktopApp : public TQVBaseApp {
public:
  DesktopApp();
  ~DesktopApp() override;

  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override;
  void QVLog(const QString &ASourceFileName, const QString &AMsg, bool AIsLogOnRelease,
             int32_t AMsgFlag) override;
  void ExitAppEvent(QObject *Sender) override;

  // Trusts the authority in CAFile for every HTTP client the tools make.
  void TrustCAFile(const QString &CAFile);

  struct Posted {
    uint32_t msg;
    int32_t wParam, lParam;
  };
  std::vector<Posted> posted() const;
  QStringList logLines() const;
  std::atomic<int> exits{0};

private:
  mutable std::mutex m_lock;
  std::vector<Posted> m_posted;
  QStringList m_log;
  std::unique_ptr<TQVBaseNet> m_net;
};

// The steps of a tool that a child process runs (see childprocess.cpp).
// The child is this test program itself, run with QVTEST_CHILD set to the
// step's name; it ends with SIGKILL at the named point.
bool isChildRun();
// Runs the child with `mode`, `killAt` and `args` (passed in the
// environment); true when it was killed by SIGKILL.
bool runKilledChild(const QString &mode, const QString &killAt, const QStringList &args);
QString childMode();
QString childKillAt();
QStringList childArgs();

} // namespace qvtest
