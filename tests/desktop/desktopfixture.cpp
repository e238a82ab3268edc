/*
 * Records what the tools post and log, under one mutex so that calls may come from several
 * threads, and runs this test program again as a child that should die by SIGKILL. Mode, kill
 * point and arguments reach the child through environment variables, which the child functions
 * read back.
 */
#include "desktopfixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace qvtest {

DesktopApp::DesktopApp() : m_net(std::make_unique<TQVBaseNet>(this)) {
  BaseAppData().Network = m_net.get();
}

DesktopApp::~DesktopApp() {
  // The shared data holds a bare pointer, cleared here before m_net is destroyed with the other
  // members.
  BaseAppData().Network = nullptr;
}

void DesktopApp::PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_posted.push_back({Msg, wParam, lParam});
}

void DesktopApp::QVLog(const QString &ASourceFileName, const QString &AMsg, bool, int32_t) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_log.append(ASourceFileName + u' ' + AMsg);
}

void DesktopApp::ExitAppEvent(QObject *) {
  ++exits;
}

void DesktopApp::TrustCAFile(const QString &CAFile) {
  TServiceEndpoints endpoints = m_net->Endpoints();
  endpoints.CAFile = CAFile;
  m_net->SetEndpoints(endpoints);
}

std::vector<DesktopApp::Posted> DesktopApp::posted() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_posted;
}

QStringList DesktopApp::logLines() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_log;
}

bool isChildRun() {
  return qEnvironmentVariableIsSet("QVTEST_CHILD");
}
QString childMode() {
  return qEnvironmentVariable("QVTEST_CHILD");
}
QString childKillAt() {
  return qEnvironmentVariable("QVTEST_CHILD_KILL_AT");
}
QStringList childArgs() {
  // Newlines separate the arguments and empty ones are dropped: {"a", "", "b"} arrives as two.
  return qEnvironmentVariable("QVTEST_CHILD_ARGS").split(u'\n', Qt::SkipEmptyParts);
}

bool runKilledChild(const QString &mode, const QString &killAt, const QStringList &args) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QVTEST_CHILD"), mode);
  env.insert(QStringLiteral("QVTEST_CHILD_KILL_AT"), killAt);
  env.insert(QStringLiteral("QVTEST_CHILD_ARGS"), args.join(u'\n'));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DesktopChild.*")});
  if (!child.waitForFinished(120000))
    return false;
  // On Unix, QProcess gives the signal number as the exit code of a crashed child, and SIGKILL is
  // 9. A child that runs on to its FAIL exits normally and yields false.
  return child.exitStatus() == QProcess::CrashExit && child.exitCode() == 9;
}

} // namespace qvtest
