#!/usr/bin/env bash
# Checks that the source files a unity build groups after a file-scope
# `using` compile on their own.
#
# Usage: scripts/standalone.sh BUILD_DIR
#
# A unity build compiles each batch of files as one unit, so a file that
# uses a name only a neighbour earlier in its batch brings into scope builds
# there and fails in a plain build, which is not a unity build.  A neighbour
# lends names through a file-scope `using namespace` or `using` declaration;
# the files after such a one in a batch are run through the front end alone
# (-fsyntax-only) with the batch's own command line: the same flags,
# include paths and generated headers, so the tree must have been built.
#
# Cost: each file alone parses its Qt and GoogleTest headers again, about
# 6 s of CPU a file (GCC 12; clang saves a sixth).  The 123 files after a
# `using` in the sanitizer tree cost about 13 CPU-minutes; all 620 would
# cost about 65, more than the test script can spare, so a file that
# borrows a neighbour's include, not a name, is found only by a plain build.
set -euo pipefail

BUILD_DIR=$(realpath "$1")
JOBS=${JOBS:-$(nproc)}

# One line per file to check: the batch's command with its output,
# dependency file and input replaced by the file itself.
standalone_commands() {
  local object command member lent
  while IFS= read -r object; do
    command=$(ninja -C "$BUILD_DIR" -t commands -s "$object")
    command=$(sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c [^ ]+$//' <<<"$command")
    lent=0
    while IFS= read -r member; do
      if [[ $lent == 1 ]]; then printf '%s -fsyntax-only %s\n' "$command" "$member"; fi
      if grep -qE '^using (namespace )?[A-Za-z_:]+;' "$member"; then lent=1; fi
    done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$BUILD_DIR/${object%.o}")
  done < <(ninja -C "$BUILD_DIR" -t targets all | grep -o '^[^:]*/Unity/unity_[0-9]*_cxx\.cxx\.o')
}

# Ninja runs the commands from the build folder.
cd "$BUILD_DIR"
standalone_commands | xargs -d '\n' -n 1 -P "$JOBS" sh -c 'eval "$1"' standalone
