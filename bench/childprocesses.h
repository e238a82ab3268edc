// What a benchmark starts and makes ends with it: the processes (an X
// server, a window manager, the note service, the client, tools) and the
// folders (accounts, data, homes), however it ends: a return from main, a
// failure's exit, --help, Ctrl-C, timeout's SIGTERM or a closed terminal's
// SIGHUP.  After a SIGKILL the children still end; only folders can stay.
//
// Processes, two guards, both set up between fork and exec:
//  1. PR_SET_PDEATHSIG: the kernel sends the child SIGTERM when the
//     benchmark ends, even by SIGKILL.  It reaches only the child itself.
//  2. One process group for all the children: the first child starts it,
//     the others join it while it lives (a child alone starts a new one).
//     Child and parent both put the child in its group, so the group is
//     settled whichever of them runs first, and the parent never takes a
//     group it reads before the child moved.  A stop signal or an exit of
//     the benchmark sends SIGTERM to that group (SIGKILL to what is left
//     after a while), so the children's own children (the web engine's
//     helpers, the indexer) end too.  The benchmark's own group, which its
//     caller may share, is never signalled.
//
// Folders: one scratch folder, $TMPDIR/qvbench-XXXXXX, made at the start;
// TMPDIR then points into it, so every temporary folder of the benchmark
// and of its children lies inside.  It is removed at the exit and by the
// stop handler, once the children ended, with calls safe in a signal
// handler.
//
// EndWithBenchmark() makes the folder and installs the handler and the
// exit hook: call it once the command line is read, so that a --help makes
// nothing.  Every child is started through StartChild() or prepared by
// PrepareChild() and adopted by AdoptChild().
#pragma once

#include <QProcess>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchchildren {

// The children's process group, 0 before the first child.
inline volatile std::sig_atomic_t gGroup = 0;
// The benchmark's own process, which the children watch.
inline pid_t gParent = 0;
// The scratch folder, empty before EndWithBenchmark.
inline char gScratch[PATH_MAX] = {};

// How long the children get to end after SIGTERM before SIGKILL.
constexpr int kEndWaitSteps = 250;
constexpr long kEndWaitStepNs = 20'000'000;

// Sends SIGTERM to the children's group and waits until it is empty,
// reaping the benchmark's own children; SIGKILL after a while.
inline void EndGroup() {
  const pid_t group = static_cast<pid_t>(gGroup);
  if (group == 0 || group == getpgrp())
    return;
  kill(-group, SIGTERM);
  const timespec step{0, kEndWaitStepNs};
  for (int i = 0; i < kEndWaitSteps && kill(-group, 0) == 0; ++i) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    nanosleep(&step, nullptr);
  }
  kill(-group, SIGKILL);
}

// Removes AName in the folder AParent and, when it is a folder, all it
// holds, never following a link; only calls safe in a signal handler.
// True when it is gone.
inline bool RemoveTree(int AParent, const char *AName) {
  if (unlinkat(AParent, AName, 0) == 0 || errno == ENOENT)
    return true;
  const int folder = openat(AParent, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0)
    return false;
  alignas(dirent64) char entries[4096];
  // A listing taken while entries go may skip some: list again until a
  // pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    lseek(folder, 0, SEEK_SET);
    ssize_t size;
    while ((size = getdents64(folder, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < size;) {
        const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
        at += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          removed = RemoveTree(folder, entry->d_name) || removed;
      }
    }
  }
  close(folder);
  return unlinkat(AParent, AName, AT_REMOVEDIR) == 0;
}

inline void EndEverything() {
  EndGroup();
  if (gScratch[0] != '\0')
    RemoveTree(AT_FDCWD, gScratch);
}

inline void OnStopSignal(int ASignal) {
  EndEverything();
  _exit(128 + ASignal);
}

// The scratch folder; EndWithBenchmark made it.
inline const char *ScratchFolder() {
  return gScratch;
}

// Once per process; later calls do nothing.
inline void EndWithBenchmark() {
  if (gParent != 0)
    return;
  gParent = getpid();
  const char *base = std::getenv("TMPDIR");
  std::snprintf(gScratch, sizeof gScratch, "%s/qvbench-XXXXXX", base && *base ? base : "/tmp");
  if (!mkdtemp(gScratch)) {
    std::fprintf(stderr, "no scratch folder in %s: %s\n", base && *base ? base : "/tmp",
                 std::strerror(errno));
    std::exit(1);
  }
  setenv("TMPDIR", gScratch, 1);
  std::atexit(EndEverything);
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int stopSignal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stop.sa_mask, stopSignal);
  for (int stopSignal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(stopSignal, &stop, nullptr);
}

// The group a child joins: the children's, or a new one of its own.
inline void PutInGroup(pid_t AChild) {
  if (gGroup == 0 || setpgid(AChild, static_cast<pid_t>(gGroup)) != 0)
    setpgid(AChild, AChild);
}

// Runs in the child after fork: joins or starts the group, asks for the
// parent's end, and ends at once if the parent already ended meanwhile.
inline void PrepareChild() {
  PutInGroup(getpid());
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != gParent)
    _exit(1);
}

// Runs in the parent right after the fork (or once the child runs): puts
// the child in its group too, then keeps that group.  After the child's
// exec the parent's move fails and the child's own stands.
inline void AdoptChild(pid_t AChild) {
  PutInGroup(AChild);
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
