#!/usr/bin/env bash
# Runs window test files under a virtual display and a session bus of their own.
#   run.sh <quillory> <drag source> <screenshot folder> <test file>...
set -euo pipefail
export QUILLORY=$1 DRAG_SOURCE=$2 SCREENSHOT_DIR=$3
shift 3
exec xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- \
  node --test --test-concurrency=1 "$@"
