#include "noteserviceprocess.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

namespace qvtest {

namespace {
constexpr int kStartTimeoutMs = 60000;
}

NoteServiceProcess::~NoteServiceProcess() {
  stop();
}

bool NoteServiceProcess::start(const QString &program, const QStringList &extraArgs,
                               const QString &dataDir) {
  stop();
  m_dataDir = dataDir.isEmpty() ? makeTempDir(QStringLiteral("noteservice")) : dataDir;
  m_process = std::make_unique<QProcess>();
  m_process->setProcessChannelMode(QProcess::SeparateChannels);
  // A test program that dies or is killed takes its service with it.
  m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  m_process->start(program, QStringList{QStringLiteral("--data"), m_dataDir,
                                        QStringLiteral("--port"), QStringLiteral("0"),
                                        QStringLiteral("--control-port"), QStringLiteral("0")} +
                                extraArgs);
  QByteArray out;
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!out.contains('\n') && !deadline.hasExpired() &&
         m_process->state() != QProcess::NotRunning) {
    m_process->waitForReadyRead(int(deadline.remainingTime()));
    out += m_process->readAllStandardOutput();
  }
  static const QRegularExpression kReady(
      QStringLiteral("^noteservice ready scheme=(\\w+) port=(\\d+) control-port=(\\d+) "
                     "control-token=([0-9a-f]+) ca-file=(.*)$"));
  const QRegularExpressionMatch m = kReady.match(QString::fromUtf8(out).section(u'\n', 0, 0));
  if (!m.hasMatch()) {
    m_error = QString::fromUtf8(out + m_process->readAllStandardError());
    return false;
  }
  m_scheme = m.captured(1);
  m_port = m.captured(2).toInt();
  m_controlPort = m.captured(3).toInt();
  m_controlToken = m.captured(4);
  m_caFile = m.captured(5);
  return true;
}

bool NoteServiceProcess::stop() {
  if (!m_process)
    return false;
  m_process->terminate();
  const bool ended = m_process->waitForFinished(kStartTimeoutMs);
  if (!ended) {
    m_process->kill();
    m_process->waitForFinished();
  }
  const bool clean =
      ended && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
  m_error += QString::fromUtf8(m_process->readAllStandardError());
  m_process.reset();
  return clean;
}

QString NoteServiceProcess::baseUrl() const {
  return m_scheme + QStringLiteral("://") + hostPort();
}

QString NoteServiceProcess::hostPort() const {
  return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

} // namespace qvtest
