#!/bin/bash
# The tools chain as whole processes on the same 12 MP JPEG, JPEG file in -> JPEG file out:
# ours (chain_process: the programs' allocation policy, the tools chain and the output
# writer) beside ImageMagick's `convert` with an equivalent command line, both on 4
# threads, runs alternating which goes first. Prints the medians and the ratio
# (goal: ours <= 0.3 x convert).
#   bench/tools/whole_process.sh <build folder> [runs=7]
set -euo pipefail
build=${1:?usage: whole_process.sh <build folder> [runs=7]}
runs=${2:-7}
ours_program="$build/bench/tools/chain_process"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=4 MAGICK_THREAD_LIMIT=4

# A photo-like picture (a plasma fractal) inside a white border of 40 pixels for trim.
convert -size 3920x2920 -seed 7 plasma:fractal -bordercolor white -border 40 -quality 92 "$work/in.jpg"

ours() { "$ours_program" "$work/in.jpg" "$work/ours.jpg"; }
magick() {
  convert "$work/in.jpg" -fuzz 4.7% -trim +repage -filter Lanczos -resize 1600x1600 -modulate 100,110,100 \
    -brightness-contrast 4x10 -unsharp 1x1+0.5+0 -quality 90 "$work/magick.jpg"
}
millis() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ours_ms=() magick_ms=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then ours_ms+=("$(millis ours)"); fi
  magick_ms+=("$(millis magick)")
  if ((i % 2 == 1)); then ours_ms+=("$(millis ours)"); fi
done
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
magick_median=$(printf '%s\n' "${magick_ms[@]}" | median)
echo "outputs: ours $(identify -format %wx%h "$work/ours.jpg"), convert $(identify -format %wx%h "$work/magick.jpg")"
echo "whole process, median of $runs: ours $ours_median ms, convert $magick_median ms"
awk -v o="$ours_median" -v m="$magick_median" \
  'BEGIN {r = o / m; printf "ratio ours / convert %.2f  goal <= 0.3  %s\n", r, (r <= 0.3 ? "met" : "NOT met")}'
