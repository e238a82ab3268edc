// The local note service run as a real process for a test: started on free
// loopback ports with a fresh data folder, its ready line read, and stopped
// (SIGTERM, then waited for) when the object goes.
//
// A suite that uses it names the program through the compile definition
// NOTESERVICE_PATH (tests/CMakeLists.txt: qv_uses_noteservice).
//
// The process is made with a plain fork and exec.  QProcess makes it with a
// vfork-like clone that shares the test's memory while the child runs, and
// under ThreadSanitizer the child's intercepted calls then change the
// parent's thread state (locks it holds go missing from later reports).
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace qvtest {

class NoteServiceProcess {
public:
  NoteServiceProcess() = default;
  ~NoteServiceProcess();
  NoteServiceProcess(const NoteServiceProcess &) = delete;
  NoteServiceProcess &operator=(const NoteServiceProcess &) = delete;

  // Starts `program` with --data (a new folder unless dataDir is given),
  // --port 0, --control-port 0 and `extraArgs` (for example "--memory",
  // "--http"), and waits for its ready line.  False when it did not come;
  // errorText() then holds what the program said.
  bool start(const QString &program, const QStringList &extraArgs = {},
             const QString &dataDir = {});
  // SIGTERM and wait; true when it ended with status 0.
  bool stop();

  QString scheme() const { return m_scheme; }
  int port() const { return m_port; }
  QString baseUrl() const;
  QString hostPort() const;
  int controlPort() const { return m_controlPort; }
  QString controlToken() const { return m_controlToken; }
  QString caFile() const { return m_caFile; }
  QString dataDir() const { return m_dataDir; }
  QString errorText() const { return m_error; }

private:
  // Waits up to ATimeoutMs (< 0: for ever) for the process to end; true
  // when it ended (m_status holds how).
  bool waitForExit(int ATimeoutMs);
  QString readLog() const;

  pid_t m_pid = 0;
  int m_stdout = -1; // the read end of the process's standard output
  int m_status = 0;
  bool m_exited = false;
  QString m_logFile; // its standard error
  QString m_scheme, m_controlToken, m_caFile, m_dataDir, m_error;
  int m_port = 0;
  int m_controlPort = 0;
};

} // namespace qvtest
