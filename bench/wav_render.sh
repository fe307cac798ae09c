#!/usr/bin/env bash
# Render speed of the WAV path: the whole repaired show rendered to a WAV file (32-bit
# float samples at 48 kHz).
#   wav_render.sh SPEAKERTEST_SIM
set -euo pipefail
sim=$1
out=$(mktemp --suffix=.wav)
trap 'rm -f "$out"' EXIT
start=$(date +%s.%N)
"$sim" --answer j --answer j --wav "$out" >/dev/null
end=$(date +%s.%N)
# The header of a float file is 58 bytes; 4 bytes a sample.
samples=$(( ($(stat -c %s "$out") - 58) / 4 ))
awk -v a="$start" -v b="$end" -v n="$samples" 'BEGIN { printf "WAV render: %.1f s of sound in %.3f s, %.0f x real time\n", n / 48000, b - a, n / 48000 / (b - a) }'
