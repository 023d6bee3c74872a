#!/usr/bin/env bash
# A camera photo of 0.8 (1024 x 768), 12, 24 and 48 MP opened in quillory until its preview
# is on screen, beside a bare WebKitGTK window showing the same JPEG from a file:// page,
# first and steady, under a virtual display wide enough for both windows side by side and
# a session bus of its own.
# Builds nothing; build first:
#   cmake -S . -B <build> -DCMAKE_BUILD_TYPE=Release
#   cmake --build <build> --target desktop_open_bench -j3
#   bench/desktop_open/run.sh <build>
# Pinned to four cores: taskset -c 0-3 bench/desktop_open/run.sh <build>
# Sizes (environment): RUNS=7 QUIET_MS=400; COMPOSITING=webkit keeps WebKit's default compositing. Needs tests/window/node_modules (npm ci there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh <build folder>}" && pwd)
export QUILLORY=$build/desktop/quillory EDIT_TEST_MODEL_DIR=$build/edit_models GTK_USE_PORTAL=0
export CAMERA_JPEG=$build/bench/desktop_open/camera_jpeg PICTURE_FLOOR=$build/bench/desktop_open/picture_floor
export PANE_WATCH=$build/bench/desktop_drawn/pane_watch
for program in "$QUILLORY" "$CAMERA_JPEG" "$PICTURE_FLOOR" "$PANE_WATCH"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 1; }
done
[[ -f $EDIT_TEST_MODEL_DIR/dit.onnx ]] || { echo "run.sh: build the target edit_test_models first" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 2440x1000x24" dbus-run-session -- node "$here/desktop_open_bench.mjs"
