#!/usr/bin/env bash
# Instructions a sample of the synthesiser on steady runs of one level, against a naive
# square (bench/steady_synth.cpp), counted by callgrind over render_all alone; the time a
# sample of each from a run of its own.
#   steady_synth.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$1
seconds=${2:-20}
goal=8  # instructions a sample
if ! command -v valgrind >/dev/null; then
  echo "steady_synth: valgrind is missing (scripts/install-deps bench); times only"
  "$build/steady_synth" synth "$seconds"
  "$build/steady_synth" naive "$seconds"
  exit 0
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
declare -A per_sample
for mode in synth naive; do
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --toggle-collect='*render_all*' \
    "$build/steady_synth" "$mode" "$seconds" >/dev/null 2>&1
  instructions=$(awk '/^summary:/ { print $2 }' "$out")
  per_sample[$mode]=$(awk -v i="$instructions" -v s="$seconds" 'BEGIN { printf "%.2f", i / (s * 48000) }')
  "$build/steady_synth" "$mode" "$seconds"
done
awk -v s="${per_sample[synth]}" -v n="${per_sample[naive]}" -v g="$goal" 'BEGIN {
  printf "synthesiser, steady samples (18.2 Hz tone, 95 %% of its samples steady): %.2f instructions a sample against a naive square %.2f: %.2fx; goal <= %d a sample: %s\n",
    s, n, s / n, g, s <= g ? "met" : "NOT met" }'
