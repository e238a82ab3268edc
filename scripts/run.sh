#!/usr/bin/env bash
# Sets up, builds and runs the main job: the local note service (data under
# the user's XDG data folder) as the client's default service, and the
# client while it runs.  The service stops when the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

SERVICE_DATA="${XDG_DATA_HOME:-$HOME/.local/share}/quivet-noteservice"
READY_FILE="$SERVICE_DATA/ready"
mkdir -p "$SERVICE_DATA"
rm -f "$READY_FILE"
"$BUILD_DIR/tools/noteservice/noteservice" --data "$SERVICE_DATA" --ready-file "$READY_FILE" \
  --client-settings >/dev/null &
SERVICE_PID=$!

stop_service() {
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
}
trap stop_service EXIT
trap 'exit 130' INT TERM

for _ in $(seq 300); do
  [ -s "$READY_FILE" ] && break
  if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
    echo "The local note service did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$READY_FILE" ]; then
  echo "The local note service did not get ready." >&2
  exit 1
fi
PORT=$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' "$READY_FILE")
echo "Local note service: https://127.0.0.1:$PORT (data in $SERVICE_DATA)"

"$BUILD_DIR/quivet" "$@"
