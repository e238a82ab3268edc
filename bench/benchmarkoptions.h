// The command line of a benchmark built on Google Benchmark: its own
// options (--benchmark_filter and the others, --help), -h as --help, and
// any other argument refused instead of taken for a run.  Once it is read,
// the benchmark gets its scratch folder and its stop handler
// (childprocesses.h): call it before anything makes a folder, so that a
// --help or a refusal makes none.
#pragma once

#include "childprocesses.h"

#include <benchmark/benchmark.h>

#include <cstring>

// False when an argument was refused (it is then named on standard error):
// the benchmark ends with exit code 2.  --help prints the options and ends.
inline bool InitializeBenchmarks(int *argc, char **argv) {
  static char help[] = "--help";
  for (int i = 1; i < *argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0)
      argv[i] = help;
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv))
    return false;
  benchchildren::EndWithBenchmark();
  return true;
}
