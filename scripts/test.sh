#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}

# Line tables (-g1) are all that the sanitizers' reports need, and cost far
# less to write and link than full debug information.  The benchmarks are
# built by the release tree that runs them (README), not under the
# sanitizers, where nothing would run them.
DEBUG_FLAGS="-O1 -g1"
# A unity build compiles the shared Qt and GoogleTest headers once per
# sixteen files instead of once per file: the sanitizer tree's build takes
# well under half the CPU it took file by file, and sixteen still leaves
# enough units to keep eight cores busy.
UNITY_FLAGS=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
cmake -S . -B "$BUILD_DIR" -G Ninja "${UNITY_FLAGS[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$DEBUG_FLAGS" \
  -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"
# A plain build (the default configuration) is not a unity build: a file
# that compiles only after a neighbour's file-scope `using` in its batch
# fails there.  scripts/standalone.sh compiles each such file alone, front
# end only (QV_STANDALONE=0 skips it); it costs about 13 CPU-minutes, 7
# minutes on two cores.
if [[ "${QV_STANDALONE:-1}" == 1 ]]; then
  JOBS=$JOBS scripts/standalone.sh "$BUILD_DIR"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# No test talks to the desktop's session bus (the one that needs a bus starts
# its own): without an address libdbus would fork to autolaunch one, and a
# fork of a sanitized process with many threads can leave the child spinning
# on a lock another thread held.
export DBUS_SESSION_BUS_ADDRESS=disabled:
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"

# The fuzz targets, when clang and its libFuzzer are present (QV_FUZZ=0 skips them): built in a
# tree of their own with the seed corpus, then each run once over its seeds
# (no mutation, so the run says the same on every machine; fuzz/README.md
# says how to fuzz for longer).  The importer targets open a store per
# input, so their private folders go to /dev/shm, where a store's syncs cost
# nothing.  A crash or a failed check on a seed fails the run.  Building the
# tree costs about as much CPU as the sanitizer tree's libraries; the runs
# about a minute.
fuzzer_links() {
  command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
    clang++ -x c++ - -fsanitize=fuzzer -o /dev/null 2>/dev/null
}
if [[ "${QV_FUZZ:-1}" == 1 ]] && fuzzer_links; then
  FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
  # The note service's HTTP parser gets coverage only from the library's
  # source; without it (no network) the target runs on the compiled library.
  HTTPLIB_SOURCE=$(scripts/httplibsource.sh "$FUZZ_DIR/httplib") ||
    { echo "test.sh: no source of cpp-httplib; fuzz_noteservice runs its parser uninstrumented" >&2
      HTTPLIB_SOURCE=""; }
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja "${UNITY_FLAGS[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$DEBUG_FLAGS" \
    -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF \
    -DQV_HTTPLIB_SOURCE_DIR="$HTTPLIB_SOURCE"
  cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets fuzz_corpus
  for target in "$FUZZ_DIR"/fuzz/fuzz_*; do
    [[ -f $target && -x $target ]] || continue
    name=$(basename "$target")
    mkdir -p "$FUZZ_DIR/fuzz/work"
    TMPDIR=$([[ -d /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}") \
      "$target" -runs=0 -timeout=20 -print_final_stats=0 "$FUZZ_DIR/fuzz/corpus/$name" \
      -artifact_prefix="$FUZZ_DIR/fuzz/work/$name-" >/dev/null 2>"$FUZZ_DIR/fuzz/work/$name.log" ||
      { cat "$FUZZ_DIR/fuzz/work/$name.log"; exit 1; }
  done
fi

# The sync suite again under ThreadSanitizer, in a build folder of its own
# that builds only that suite and the note service it runs (QV_TSAN=0 skips
# it).  Each test runs in a process of its own (ctest); only the tests of the
# sync suite run there.  scripts/tsan.supp lists the two reports whose
# ordering is made inside an uninstrumented library (Qt's event queue,
# glibc's time zone lock); every other report fails the run.  It costs about
# 4 minutes of CPU to build and 5 to run.
if [[ "${QV_TSAN:-1}" == 1 ]]; then
  TSAN_DIR=${TSAN_DIR:-build/tsan}
  cmake -S . -B "$TSAN_DIR" -G Ninja "${UNITY_FLAGS[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$DEBUG_FLAGS" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DQV_SANITIZE=OFF -DQV_WERROR=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
  cmake --build "$TSAN_DIR" -j "$JOBS" --target tests_sync
  suites=$("$TSAN_DIR/tests/tests_sync" --gtest_list_tests | sed -n 's/^\([^ #][^.]*\)\..*/\1/p' |
    sort -u | paste -sd'|')
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp} \
    ctest --test-dir "$TSAN_DIR" --output-on-failure -j "$JOBS" -R "^(${suites})\\." "$@"
fi

# The end-to-end suites again in an optimized build, in a build folder of
# its own that builds only them, the note service they run and the
# benchmarks, which are linked here and not run (QV_E2E_OPT=0 skips it): the
# client runs at another pace there than under the sanitizers, and a test
# that leans on the pace fails here.  It costs about 12.5 minutes of CPU to
# build (no compiler cache), the benchmarks 2 more, and one to run.
if [[ "${QV_E2E_OPT:-1}" == 1 ]]; then
  E2E_DIR=${E2E_DIR:-build/e2e}
  cmake -S . -B "$E2E_DIR" -G Ninja "${UNITY_FLAGS[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DQV_SANITIZE=OFF -DQV_WERROR=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
  cmake --build "$E2E_DIR" -j "$JOBS" --target tests_cliente2e tests_clientprint tests_clientkeys noteservice benches
  ctest --test-dir "$E2E_DIR" --output-on-failure -j "$JOBS" -R '^cliente2e' "$@"
fi
