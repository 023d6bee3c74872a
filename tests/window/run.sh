#!/usr/bin/env bash
# Runs the window tests under a virtual display and a session bus of their own.
#   run.sh <quillory> <drag source> <screenshot folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export QUILLORY=$1 DRAG_SOURCE=$2 SCREENSHOT_DIR=$3
exec xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- \
  node --test --test-concurrency=1 "$here"/*.test.mjs
