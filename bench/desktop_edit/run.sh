#!/usr/bin/env bash
# The desktop's cost around an edit: a 1024 x 768 photo opened, edited at 1024 and saved
# through quillory (the page's commands and events through the real bridge and window)
# against the same file edited through quillbridge (one MCP tools/call), alternated in one
# run on the stand-in model set: the first edit and the steady ones, back to back and
# from idle, and from idle until quillory's pictures are drawn on screen; the saved files
# compared, and each program's peak resident memory.
# Builds nothing; build first:
#   cmake -S . -B <build> -DCMAKE_BUILD_TYPE=Release
#   cmake --build <build> --target desktop_edit_bench -j3
#   bench/desktop_edit/run.sh <build>
# Pinned to four cores: taskset -c 0-3 bench/desktop_edit/run.sh <build>
# Sizes (environment): RUNS=15 WARMUPS=2 IDLE_GAP_MS=150 QUIET_MS=400; COMPOSITING=webkit keeps WebKit's default compositing. Needs tests/window/node_modules (npm ci there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh <build folder>}" && pwd)
export QUILLORY=$build/desktop/quillory QUILLBRIDGE=$build/quillbridge/quillbridge
export EDIT_TEST_MODEL_DIR=$build/edit_models GTK_USE_PORTAL=0 PANE_WATCH=$build/bench/desktop_drawn/pane_watch
for program in "$QUILLORY" "$QUILLBRIDGE" "$PANE_WATCH"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 1; }
done
[[ -f $EDIT_TEST_MODEL_DIR/dit.onnx ]] || { echo "run.sh: build the target edit_test_models first" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- node "$here/desktop_edit_bench.mjs"
