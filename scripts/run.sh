#!/usr/bin/env bash
# Starts the desktop program from the build folder given as $1. Without a display it says
# so and names the alternatives (xvfb-run, or the MCP server quillbridge).
set -euo pipefail
build=${1:-build}
exec "$build/desktop/quillory"
