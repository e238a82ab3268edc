#!/usr/bin/env bash
# Sets up, builds and runs the main job: the local note service (data under
# the user's XDG data folder) as the client's default service, and the
# client while it runs.  The service stops when the run ends.
#
# The first run also makes a demo account on the local service and says its
# name and password; the client's sign-in dialog offers that name.  The
# password is made at random once and kept in the service's private folder
# (file mode 0600), so that later runs can say where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}
# No update key: a local run trusts no update package (README.md).  Only
# what this run starts is built: the service, the client with its browser
# engine module, and the programs the client starts beside it (the
# benchmarks have a tree of their own, README.md).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
  -DQV_BUILD_BENCH=OFF -DQV_UPDATE_PUBLIC_KEY=
cmake --build "$BUILD_DIR" -j "$JOBS" --target noteservice quivet qvbrowser QVFinder quivetpad

SERVICE_DATA="${XDG_DATA_HOME:-$HOME/.local/share}/quivet-noteservice"
READY_FILE="$SERVICE_DATA/ready"
DEMO_FILE="$SERVICE_DATA/demo-account"
mkdir -p "$SERVICE_DATA"
chmod 700 "$SERVICE_DATA"
FIRST_RUN=0
if [ ! -s "$DEMO_FILE" ]; then
  FIRST_RUN=1
  (umask 077 && printf 'demo@quivet.local\n%s\n' \
    "$(head -c 12 /dev/urandom | base64 | tr -d '/+=')" >"$DEMO_FILE")
fi
# Notes keep their pictures' links with the service's address, port
# included, so every run serves on the port the first one took: a new port
# would break the pictures of every note made before.
PORT_FILE="$SERVICE_DATA/port"
KEPT_PORT=$(sed -n '1{/^[0-9][0-9]*$/p}' "$PORT_FILE" 2>/dev/null || true)
SERVICE_PID=

stop_service() {
  [ -n "$SERVICE_PID" ] || return 0
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
}
trap stop_service EXIT
trap 'exit 130' INT TERM

# Starts the service on port $1 (0: any free port) and waits until it is
# ready; fails when it ends or does not get ready in 30 s.
start_service() {
  rm -f "$READY_FILE"
  "$BUILD_DIR/tools/noteservice/noteservice" --data "$SERVICE_DATA" --port "$1" \
    --ready-file "$READY_FILE" --client-settings --demo-account "$DEMO_FILE" >/dev/null &
  SERVICE_PID=$!
  for _ in $(seq 300); do
    [ -s "$READY_FILE" ] && return 0
    if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
      wait "$SERVICE_PID" 2>/dev/null || true
      SERVICE_PID=
      return 1
    fi
    sleep 0.1
  done
  return 1
}

if [ -n "$KEPT_PORT" ] && ! start_service "$KEPT_PORT"; then
  stop_service
  SERVICE_PID=
  echo "The local note service could not serve on port $KEPT_PORT of the earlier runs" \
    "(another program may hold it); it serves on another this time, where pictures of" \
    "notes made before do not show." >&2
fi
if [ -z "$SERVICE_PID" ] && ! start_service 0; then
  echo "The local note service did not start or get ready." >&2
  exit 1
fi
PORT=$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' "$READY_FILE")
# A port taken by another program this once stays the one kept.
[ -n "$KEPT_PORT" ] || printf '%s\n' "$PORT" >"$PORT_FILE"
echo "Local note service: https://127.0.0.1:$PORT (data in $SERVICE_DATA)"
DEMO_LOGIN=$(sed -n 1p "$DEMO_FILE")
if [ "$FIRST_RUN" = 1 ]; then
  echo "Made a demo account: sign in as $DEMO_LOGIN with the password $(sed -n 2p "$DEMO_FILE")"
else
  echo "Demo account: $DEMO_LOGIN (its password is the second line of $DEMO_FILE)"
fi

"$BUILD_DIR/quivet" "$@"
