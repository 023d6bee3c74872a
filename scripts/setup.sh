#!/usr/bin/env bash
# Installs what the build and the tests need. Quick when nothing is missing.
#   - Debian packages listed in scripts/packages.txt (apt-get update only when one is missing);
#   - ONNX Runtime into .cache/onnxruntime: the runtime library from the npm package,
#     the C API headers from Debian's unstable suite (headers only, never installed);
#   - the page's and the tests' npm packages (ui/, tests/*/) from their lock files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"
ort_version=1.24.3
# The registry's integrity value for onnxruntime-node@1.24.3; the package is checked against it
# before anything in it is unpacked or loaded.
ort_integrity="sha512-JH7+czbc8ALA819vlTgcV+Q214/+VjGeBHDjX81+ZCD0PCVCIFGFNtT0V4sXG/1JXypKPgScQcB3ij/hk3YnTg=="
ort_dir="$cache/onnxruntime"

die() { echo "setup: $*" >&2; exit 1; }

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] || [ "${pkg#\#}" != "$pkg" ] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$root/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  # node and npm may come from elsewhere on a developer's machine; do not fight them.
  local wanted=()
  for pkg in "${missing[@]}"; do
    case "$pkg" in nodejs|npm) command -v "${pkg/nodejs/node}" >/dev/null && continue ;; esac
    wanted+=("$pkg")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "setup: installing ${wanted[*]}"
  as_root apt-get update -qq || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${wanted[@]}" \
    >/dev/null || die "could not install: ${wanted[*]}"
}

# The URI of this machine's own Debian archive, as apt is configured to reach it.
debian_archive_uri() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk -v c="$codename" '$2 == c { print $1; exit }'
}

# Dies unless the file's SHA-512 matches an npm integrity value ("sha512-" + base64).
check_integrity() {
  local file=$1 expected=$2 actual
  actual="sha512-$(openssl dgst -sha512 -binary "$file" | base64 -w 0)"
  [ "$actual" = "$expected" ] || die "$(basename "$file") has integrity $actual, expected $expected"
}

fetch_ort_library() {
  [ -f "$ort_dir/lib/libonnxruntime.so.1" ] && return 0
  local work
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null) ||
    die "could not fetch onnxruntime-node@$ort_version from the npm registry"
  check_integrity "$work"/onnxruntime-node-*.tgz "$ort_integrity"
  tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work" package/bin/napi-v6/linux/x64/ ||
    die "onnxruntime-node@$ort_version has no Linux x64 runtime library"
  mkdir -p "$ort_dir/lib"
  cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_dir/lib/"
  ln -sf libonnxruntime.so.1 "$ort_dir/lib/libonnxruntime.so"
  rm -rf "$work"
}

fetch_ort_headers() {
  [ -f "$ort_dir/include/onnxruntime_c_api.h" ] && return 0
  local uri apt_dir work
  uri=$(debian_archive_uri)
  [ -n "$uri" ] || die "could not read the Debian archive's address from the apt configuration"
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc/preferences.d"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri sid main" \
    > "$apt_dir/etc/sources.list"
  local opts=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
    -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/etc/none"
    -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d" -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1")
  apt-get "${opts[@]}" -qq update >/dev/null || die "could not read the unstable suite's package lists"
  work=$(mktemp -d)
  (cd "$work" && apt-get "${opts[@]}" -qq download libonnxruntime-dev >/dev/null) ||
    die "could not download libonnxruntime-dev from the unstable suite"
  dpkg -x "$work"/libonnxruntime-dev_*.deb "$work/x"
  local header
  header=$(find "$work/x" -name onnxruntime_c_api.h | head -n 1)
  [ -n "$header" ] || die "libonnxruntime-dev holds no onnxruntime_c_api.h"
  mkdir -p "$ort_dir/include"
  cp "$(dirname "$header")"/*.h "$ort_dir/include/"
  rm -rf "$work"
}

check_ort_version() {
  local version
  version=$(/usr/bin/python3 - "$ort_dir/lib/libonnxruntime.so.1" <<'PY'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.OrtGetApiBase.restype = ctypes.POINTER(ctypes.c_void_p * 2)
get_version = ctypes.CFUNCTYPE(ctypes.c_char_p)(lib.OrtGetApiBase().contents[1])
print(get_version().decode())
PY
) || die "could not load $ort_dir/lib/libonnxruntime.so.1"
  case "$version" in 1.24.*) ;; *) die "ONNX Runtime reports version $version, expected 1.24.x" ;; esac
}

install_npm_packages() {
  local dir
  for dir in "$root"/tests/*/ "$root/ui"; do
    dir=${dir%/}
    [ -f "$dir/package-lock.json" ] || continue
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --silent --no-audit --no-fund) || die "npm ci failed in $dir"
    fi
  done
}

install_packages
fetch_ort_library
fetch_ort_headers
check_ort_version
install_npm_packages
