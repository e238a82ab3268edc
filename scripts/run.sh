#!/usr/bin/env bash
# Sets up, builds and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ -x "$BUILD_DIR/quivet" ]; then
  exec "$BUILD_DIR/quivet" "$@"
fi
echo "The client program is not built yet: only its libraries exist so far."
