// A benchmark's end, by a return, a failure's exit or a stop signal, ends
// the children it started and removes its scratch folder, and leaves the
// group it runs in alone: the caller's other processes live on.
//
// The benchmark here is a process forked for the case.  It starts a
// session of its own and a sibling in it first (the caller's `sleep 600 &`
// of `setsid bash -c 'sleep 600 & exec bench_...'`), then does what a
// benchmark does: makes its scratch folder, starts a child with the
// guards, writes a file in the folder, and ends as the case says.
#include "childprocesses.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct BenchmarkRun {
  std::string scratch;
  pid_t sibling = 0;
  pid_t child = 0;
};

[[noreturn]] void Idle() {
  for (;;)
    pause();
}

// Runs in the forked benchmark: reports its folder and processes on
// AReport, waits for a byte on AEnd (or the stop signal meanwhile), then
// ends by exit().
[[noreturn]] void RunBenchmark(int AReport, int AEnd) {
  setsid();
  const pid_t sibling = fork();
  if (sibling == 0)
    Idle();
  benchchildren::EndWithBenchmark();
  const pid_t child = fork();
  if (child == 0) {
    benchchildren::PrepareChild();
    Idle();
  }
  benchchildren::AdoptChild(child);
  const std::string scratch = benchchildren::ScratchFolder();
  QDir(QString::fromStdString(scratch)).mkpath(QStringLiteral("account/data"));
  QFile file(QString::fromStdString(scratch + "/account/data/note.db"));
  file.open(QIODevice::WriteOnly);
  file.write("body");
  file.close();
  const std::string line =
      scratch + "\n" + std::to_string(sibling) + "\n" + std::to_string(child) + "\n";
  if (write(AReport, line.data(), line.size()) != ssize_t(line.size()))
    _exit(3);
  char end;
  while (read(AEnd, &end, 1) < 0) {
  }
  std::exit(0);
}

bool Alive(pid_t APid) {
  return kill(APid, 0) == 0;
}

} // namespace

TEST(ChildProcesses, TheEndOfABenchmarkEndsWhatItStartedAndMadeOnly) {
  const struct {
    const char *name;
    int signal; // 0: the benchmark calls exit()
  } cases[] = {{"exit", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int report[2], end[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(end), 0);
    const pid_t benchmark = fork();
    ASSERT_GE(benchmark, 0);
    if (benchmark == 0) {
      close(report[0]);
      close(end[1]);
      RunBenchmark(report[1], end[0]);
    }
    close(report[1]);
    close(end[0]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while (std::count(text.begin(), text.end(), '\n') < 3 &&
           (n = read(report[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, size_t(n));
    close(report[0]);
    BenchmarkRun run;
    char scratch[512] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "%511[^\n]\n%d\n%d", scratch, &run.sibling, &run.child), 3)
        << text;
    run.scratch = scratch;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(run.scratch + "/account/data/note.db")));
    if (c.signal != 0)
      kill(benchmark, c.signal);
    else
      EXPECT_EQ(write(end[1], "e", 1), 1);
    close(end[1]);
    int status = 0;
    ASSERT_EQ(waitpid(benchmark, &status, 0), benchmark);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
    }
    EXPECT_TRUE(Alive(run.sibling)) << "the caller's process was ended";
    EXPECT_FALSE(Alive(run.child)) << "the benchmark's child lives on";
    EXPECT_FALSE(QDir(QString::fromStdString(run.scratch)).exists()) << run.scratch;
    kill(run.sibling, SIGKILL);
  }
}
