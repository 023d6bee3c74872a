#!/usr/bin/env bash
# Benchmarks of quillory against a bare WebKitGTK window (start-up to the first view the
# screen settles on, cold and warm, both in the compositing mode quillory chooses; invoke
# round trips, an event burst), under a virtual display and a session bus of their own.
# Builds nothing; build the three programs first:
#   cmake -S . -B <build> -DCMAKE_BUILD_TYPE=Release
#   cmake --build <build> --target quillory_bench webkit_floor paint_watch -j4
#   bench/desktop/run.sh <build>
# On fewer cores: taskset -c 0,1 bench/desktop/run.sh <build>
# Sizes (environment): START_RUNS=15 START_WARMUPS=2 CALLS=2000 CALL_WARMUPS=200
# BURST=10000 BURST_ROUNDS=5
# COMPOSITING=program (or program,off: off forces WebKit's compositing off in both). Needs tests/window/node_modules (npm ci there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh <build folder>}" && pwd)
export QUILLORY=$build/bench/desktop/quillory_bench WEBKIT_FLOOR=$build/bench/desktop/webkit_floor GTK_USE_PORTAL=0
export PAINT_WATCH=$build/bench/desktop/paint_watch
for program in "$QUILLORY" "$WEBKIT_FLOOR" "$PAINT_WATCH"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- node "$here/desktop_bench.mjs"
