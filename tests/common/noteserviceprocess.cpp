/*
 * Runs a service program as a child process and keeps what a test needs to reach it. Starting
 * forks and execs the program with its standard output on a pipe and its standard error in a log
 * file, then reads the pipe until the first line, which carries the scheme, ports, token and CA
 * file. Stopping signals the child, reaps it and adds the log to the error text. Both a new start
 * and the destructor go through the stop, so one object has at most one child.
 */
#include "noteserviceprocess.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

namespace {
constexpr int kStartTimeoutMs = 60000;

// The child's part between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(pid_t AParent, int AStdout, const char *ALog, char **AArgv) {
  // A test program that dies or is killed takes its service with it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no death signal would ever come, so the changed
  // parent id is the only sign of it.
  if (getppid() != AParent)
    _exit(127);
  const int log = open(ALog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The copies made by dup2 lack the close-on-exec flag, so they outlive the exec while the pipe
  // and log descriptors close by themselves.
  if (dup2(AStdout, STDOUT_FILENO) < 0 || log < 0 || dup2(log, STDERR_FILENO) < 0)
    _exit(127);
  execv(AArgv[0], AArgv);
  _exit(127);
}
} // namespace

NoteServiceProcess::~NoteServiceProcess() {
  stop();
}

bool NoteServiceProcess::start(const QString &program, const QStringList &extraArgs,
                               const QString &dataDir) {
  // The stop appends the previous run's log to m_error, so the clearing has to follow it.
  stop();
  m_error.clear();
  m_dataDir = dataDir.isEmpty() ? makeTempDir(QStringLiteral("noteservice")) : dataDir;
  m_logFile = makeTempDir(QStringLiteral("noteservice-log")) + QStringLiteral("/stderr");
  const QStringList args = QStringList{program,
                                       QStringLiteral("--data"),
                                       m_dataDir,
                                       QStringLiteral("--port"),
                                       QStringLiteral("0"),
                                       QStringLiteral("--control-port"),
                                       QStringLiteral("0")} +
                           extraArgs;
  // Everything the child needs is made before the fork.
  std::vector<QByteArray> argBytes;
  for (const QString &arg : args)
    argBytes.push_back(QFile::encodeName(arg));
  // These pointers reach into argBytes, which must stay alive and unchanged until the fork.
  std::vector<char *> argv;
  for (QByteArray &arg : argBytes)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const QByteArray log = QFile::encodeName(m_logFile);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    m_error = QStringLiteral("pipe failed");
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0)
    execChild(parent, pipeFds[1], log.constData(), argv.data());
  // With the parent's copy of the write end closed, read returns 0 once the child is gone, instead
  // of blocking.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    m_error = QStringLiteral("fork failed");
    return false;
  }
  m_pid = pid;
  m_stdout = pipeFds[0];

  QByteArray out;
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!out.contains('\n') && !deadline.hasExpired()) {
    pollfd ready{m_stdout, POLLIN, 0};
    if (poll(&ready, 1, int(deadline.remainingTime())) <= 0)
      break;
    char buffer[4096];
    const ssize_t got = read(m_stdout, buffer, sizeof buffer);
    if (got <= 0)
      break; // ended before its ready line
    out.append(buffer, got);
  }
  static const QRegularExpression kReady(
      QStringLiteral("^noteservice ready scheme=(\\w+) port=(\\d+) control-port=(\\d+) "
                     "control-token=([0-9a-f]+) ca-file=(.*)$"));
  const QRegularExpressionMatch m = kReady.match(QString::fromUtf8(out).section(u'\n', 0, 0));
  if (!m.hasMatch()) {
    // The stop puts the log into m_error, and the standard output read so far then goes in front
    // of it.
    stop();
    m_error = QString::fromUtf8(out) + m_error;
    return false;
  }
  m_scheme = m.captured(1);
  m_port = m.captured(2).toInt();
  m_controlPort = m.captured(3).toInt();
  m_controlToken = m.captured(4);
  m_caFile = m.captured(5);
  return true;
}

bool NoteServiceProcess::waitForExit(int ATimeoutMs) {
  if (m_exited)
    return true;
  // The process's pid file descriptor becomes readable when it ends.
  const int pidFd = int(syscall(SYS_pidfd_open, m_pid, 0));
  if (pidFd >= 0) {
    pollfd ended{pidFd, POLLIN, 0};
    poll(&ended, 1, ATimeoutMs);
    close(pidFd);
  }
  // After a poll that timed out, WNOHANG makes waitpid return 0, so m_exited stays false and
  // stop() goes on to SIGKILL.
  const pid_t reaped = waitpid(m_pid, &m_status, pidFd >= 0 ? WNOHANG : 0);
  m_exited = reaped == m_pid;
  return m_exited;
}

bool NoteServiceProcess::stop() {
  if (m_pid <= 0)
    return false;
  if (!m_exited)
    kill(m_pid, SIGTERM);
  bool clean = waitForExit(kStartTimeoutMs) && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
  if (!m_exited) {
    kill(m_pid, SIGKILL);
    waitForExit(-1);
    clean = false;
  }
  close(m_stdout);
  m_stdout = -1;
  m_error += readLog();
  // A zero pid makes a further stop() return false at once, without signalling or closing anything
  // twice.
  m_pid = 0;
  m_exited = false;
  return clean;
}

QString NoteServiceProcess::readLog() const {
  QFile log(m_logFile);
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QString NoteServiceProcess::baseUrl() const {
  return m_scheme + QStringLiteral("://") + hostPort();
}

QString NoteServiceProcess::hostPort() const {
  return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

} // namespace qvtest
