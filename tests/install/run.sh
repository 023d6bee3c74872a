#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts both programs from there, with a clean
# environment, as a user's own installation would run: quillory shows its window and offers
# the installed quillbridge to Claude Desktop, which answers `initialize`.
#   run.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir "$work/home"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
clean_env() { env -i PATH=/usr/bin:/bin HOME="$work/home" "$@"; }

for file in bin/quillory bin/quillbridge lib/libonnxruntime.so.1 share/applications/com.cedarlume.edit.desktop \
            share/icons/hicolor/scalable/apps/com.cedarlume.edit.svg \
            share/icons/hicolor/256x256/apps/com.cedarlume.edit.png; do
  [ -f "$prefix/$file" ] && [ ! -L "$prefix/$file" ] || fail "$file is not installed as a file"
done
# The library must come from the prefix, not from the build tree the programs were linked in.
for program in quillory quillbridge; do
  found=$(clean_env ldd "$prefix/bin/$program" | awk '/libonnxruntime/ {print $3}')
  [ "$found" = "$prefix/bin/../lib/libonnxruntime.so.1" ] || fail "$program loads ONNX Runtime from '$found'"
done

# The window, under a virtual display and a session bus of its own; it names the server
# program that Claude Desktop is to start, which must be the installed one, and answer.
here=$(cd "$(dirname "$0")" && pwd)
if ! clean_env QUILLORY="$prefix/bin/quillory" TMPDIR="$work" xvfb-run -a -s "-screen 0 1280x900x24" \
     dbus-run-session -- node "$here/window_check.mjs" "$work/server" >"$work/window.log" 2>&1; then
  cat "$work/window.log" >&2
  fail "the installed quillory showed no window"
fi
server=$(cat "$work/server")
[ "$server" = "$prefix/bin/quillbridge" ] || fail "quillory offers '$server' as its MCP server"

request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"install-test","version":"1"}}}'
reply=$(printf '%s\n' "$request" | clean_env timeout 30 "$server")
case $reply in
  *'"id":1,'*'"result":{'*'"serverInfo":{'*) ;;
  *) fail "quillbridge answered initialize with: $reply" ;;
esac
echo "installed programs run from $prefix"
