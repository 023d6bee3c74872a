#!/usr/bin/env bash
# Starts the main program from the build folder given as $1.
set -euo pipefail
build=${1:-build}
if [ -x "$build/desktop/quillory" ]; then
  exec "$build/desktop/quillory"
fi
echo "quillbridge is an MCP server: it speaks JSON-RPC on standard input and output." >&2
echo "Point an MCP client at: $(cd "$build" && pwd)/quillbridge/quillbridge" >&2
exec "$build/quillbridge/quillbridge"
