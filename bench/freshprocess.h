// Runs this benchmark program again as a fresh process, so that a figure
// includes what a first start pays (cold caches of the process, first
// allocations, lazy library set-up) and nothing a warm process reuses.
//
// The child is started as "<name> --fresh <kind> <folder>" from
// /proc/self/exe; it measures one thing and prints one line of figures to
// its standard output, which is handed back here.  A child that prints
// nothing ends the benchmark: a figure read from a failed run would lie.
// The child ends with the benchmark (childprocesses.h).
#pragma once

#include "childprocesses.h"

#include <QByteArray>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

inline QByteArray RunFreshProcess(const char *AName, const char *AKind, const QByteArray &AFolder) {
  int fds[2];
  if (pipe(fds) != 0)
    std::abort();
  const pid_t child = fork();
  if (child == 0) {
    benchchildren::PrepareChild();
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    execl("/proc/self/exe", AName, "--fresh", AKind, AFolder.constData(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  benchchildren::AdoptChild(child);
  char line[128] = {};
  const ssize_t got = read(fds[0], line, sizeof line - 1);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got <= 0)
    std::abort();
  return QByteArray(line, got);
}
