// The processes a benchmark starts (an X server, a window manager, the note
// service, the client, tools) end with the benchmark, however it ends: a
// return from main, a failure's exit, Ctrl-C, timeout's SIGTERM, a closed
// terminal's SIGHUP, or SIGKILL.
//
// Two guards, both set up in the child between fork and exec:
//  1. PR_SET_PDEATHSIG: the kernel sends the child SIGTERM when the
//     benchmark ends, even by SIGKILL.  It reaches only the child itself.
//  2. One process group for all the children: the first child starts it,
//     the others join it while it lives (a child alone starts a new one).
//     A stop signal or an exit of the benchmark sends SIGTERM to the whole
//     group, so the children's own children (the web engine's helpers,
//     the indexer) end too.
// EndChildrenWithBenchmark() installs the handler and the exit hook; every
// child is started through StartChild() or prepared by PrepareChild().
#pragma once

#include <QProcess>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

namespace benchchildren {

// The children's process group, 0 before the first child.
inline volatile std::sig_atomic_t gGroup = 0;
// The benchmark's own process, which the children watch.
inline pid_t gParent = 0;

inline void EndGroup() {
  if (gGroup != 0)
    kill(-static_cast<pid_t>(gGroup), SIGTERM);
}

inline void OnStopSignal(int ASignal) {
  EndGroup();
  _exit(128 + ASignal);
}

inline void EndChildrenWithBenchmark() {
  gParent = getpid();
  std::atexit(EndGroup);
  for (int stop : {SIGINT, SIGTERM, SIGHUP})
    std::signal(stop, OnStopSignal);
}

// Runs in the child after fork: joins or starts the group, asks for the
// parent's end, and ends at once if the parent already ended meanwhile.
inline void PrepareChild() {
  if (gGroup == 0 || setpgid(0, static_cast<pid_t>(gGroup)) != 0)
    setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != gParent)
    _exit(1);
}

// Called in the parent once the child runs: the group it is in.
inline void AdoptChild(pid_t AChild) {
  const pid_t group = getpgid(AChild);
  if (group > 0)
    gGroup = group;
}

// QProcess::start with both guards; false when the program did not start
// within ATimeoutMs.
inline bool StartChild(QProcess &AProcess, const QString &AProgram, const QStringList &AArgs,
                       int ATimeoutMs = 20000) {
  AProcess.setChildProcessModifier(PrepareChild);
  AProcess.start(AProgram, AArgs);
  if (!AProcess.waitForStarted(ATimeoutMs))
    return false;
  AdoptChild(static_cast<pid_t>(AProcess.processId()));
  return true;
}

} // namespace benchchildren
