#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts both programs from there, with a clean
# environment, as a user's own installation would run: quillbridge answers `initialize`,
# quillory shows its window.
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

request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"install-test","version":"1"}}}'
reply=$(printf '%s\n' "$request" | clean_env timeout 30 "$prefix/bin/quillbridge")
case $reply in
  *'"id":1,'*'"result":{'*'"serverInfo":{'*) ;;
  *) fail "quillbridge answered initialize with: $reply" ;;
esac

# The window: started under a virtual display and a session bus of its own, looked for by
# its title, then stopped.
clean_env xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" >"$2/quillory.log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    if xdotool search --onlyvisible --name "^Cedarlume Edit\$" >/dev/null 2>&1; then
      kill "$pid"; wait "$pid" 2>/dev/null; exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null; cat "$2/quillory.log" >&2; exit 1' window "$prefix/bin/quillory" "$work" \
  || fail "the installed quillory showed no window"
echo "installed programs run from $prefix"
