#!/bin/bash
# Runs one test program on a virtual X server of its own.
#
#   xvfbtest.sh SCREEN PROGRAM [ARG...]     (SCREEN as WIDTHxHEIGHTxDEPTH)
#
# The server picks a free display number itself and writes it to a pipe
# (-displayfd), so any number of these run side by side without a fixed
# number or a guess at a free one.  Only holders of this run's cookie may
# connect.  The server keeps its screen in a file of that folder, named to
# the program in QVTEST_SCREEN_FILE (tests/common/screenfile.h reads it: the
# screen as a person sees it).  The program's exit code is the script's;
# the server and its folder go with the script, however it ends.
set -u

if [ $# -lt 2 ]; then
  echo "usage: xvfbtest.sh SCREEN PROGRAM [ARG...]" >&2
  exit 2
fi
screen=$1
shift

folder=$(mktemp -d "${TMPDIR:-/tmp}/qvxvfb.XXXXXX") || exit 1
server=
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cookie=$(mcookie) && touch "$folder/server" "$folder/client" || exit 1
# The server takes every cookie in its file, whatever display it names.
xauth -q -f "$folder/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1
mkfifo "$folder/display" || exit 1
# Without -noreset the server resets whenever its last client goes, and a
# program that connects again meanwhile is refused.
Xvfb -displayfd 3 -screen 0 "$screen" -fbdir "$folder" -nolisten tcp -noreset \
  -auth "$folder/server" 3>"$folder/display" </dev/null &
server=$!

# The number arrives once the server listens; an empty read means it ended
# first.  The bound only stops a server that hangs at start.
if ! read -r -t 120 number <"$folder/display" || [ -z "$number" ]; then
  echo "xvfbtest.sh: the virtual X server did not start" >&2
  exit 1
fi
xauth -q -f "$folder/client" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

# The programs draw without OpenGL and never probe it on X11
# (CefPrepareProcessForEngine); a test program here runs as they do.  The
# probe would load the software OpenGL driver, which is unloaded at exit
# with a block still named only from its own data: the leak check reports
# that block from a module it can no longer name.
DISPLAY=":$number" XAUTHORITY="$folder/client" QVTEST_SCREEN_FILE="$folder/Xvfb_screen0" \
  QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION:-none} "$@"
