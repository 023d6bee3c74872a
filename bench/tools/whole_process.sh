#!/bin/bash
# The tools chain as whole processes on the same 12 MP JPEG, JPEG file in -> JPEG file out:
# ours (chain_process: the programs' allocation policy, the tools chain and the output
# writer) beside ImageMagick's `convert` with an equivalent command line, both on the same
# number of threads, runs alternating which goes first. Prints the first run of each side,
# the medians of the runs after it (steady state: files and programs in the page cache) and
# their ratios (goal: ours <= 0.3 x convert).
#
# Output check: both outputs against one reference that neither program made, the chain
# worked out in double precision from the input (chain_reference.py), by PSNR. Each side
# shows its JPEG loss plus where its arithmetic (8-bit steps, and for convert its own
# formulas for brightness, contrast, saturation and sharpening) departs from the chain.
# Each must stay above the floor, or a side did other work.
#   bench/tools/whole_process.sh <build folder> [runs=7] [threads=4]
set -euo pipefail
build=${1:?usage: whole_process.sh <build folder> [runs=7] [threads=4]}
runs=${2:-7}
threads=${3:-4}
floor_db=30
ours_program="$build/bench/tools/chain_process"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=$threads MAGICK_THREAD_LIMIT=$threads

# A photo-like picture (a plasma fractal) inside a white border of 40 pixels for trim.
convert -size 3920x2920 -seed 7 plasma:fractal -bordercolor white -border 40 -quality 92 "$work/in.jpg"

chain=(-fuzz 4.7% -trim +repage -filter Lanczos -resize 1600x1600 -modulate "100,110,100" -brightness-contrast 4x10
  -unsharp 1x1+0.5+0)
ours() { "$ours_program" "$work/in.jpg" "$work/ours.jpg"; }
magick() { convert "$work/in.jpg" "${chain[@]}" -quality 90 "$work/magick.jpg"; }
millis() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v o="$1" -v m="$2" 'BEGIN {printf "%.2f", o / m}'; }

ours_ms=() magick_ms=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then ours_ms+=("$(millis ours)"); fi
  magick_ms+=("$(millis magick)")
  if ((i % 2 == 1)); then ours_ms+=("$(millis ours)"); fi
done
ours_median=$(printf '%s\n' "${ours_ms[@]:1}" | median)
magick_median=$(printf '%s\n' "${magick_ms[@]:1}" | median)
steady_ratio=$(ratio "$ours_median" "$magick_median")
echo "threads $threads; load average $(cut -d' ' -f1 /proc/loadavg)"
echo "first run: ours ${ours_ms[0]} ms, convert ${magick_ms[0]} ms, ratio $(ratio "${ours_ms[0]}" "${magick_ms[0]}")"
echo "steady, median of $((runs - 1)): ours $ours_median ms, convert $magick_median ms, ratio $steady_ratio" \
  "goal <= 0.3 $(awk -v r="$steady_ratio" 'BEGIN {print (r <= 0.3 ? "met" : "NOT met")}')"

/usr/bin/python3 "$(dirname "$0")/chain_reference.py" "$work/in.jpg" 40 "$floor_db" \
  ours="$work/ours.jpg" convert="$work/magick.jpg"
