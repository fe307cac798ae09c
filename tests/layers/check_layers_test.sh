#!/usr/bin/env bash
# scripts/check-layers on small trees: what it must refuse and what it must let pass.
set -uo pipefail
check=$(dirname "$0")/../../scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME WANTED_EXIT WANTED_LINE: runs the check over $work/NAME
expect() {
  local out rc
  out=$(bash "$check" "$work/$1" 2>&1); rc=$?
  if [[ $rc != "$2" ]] || ! grep -qF -- "$3" <<<"$out"; then
    echo "case $1: exit $rc (wanted $2), output:"; echo "$out"; echo "wanted a line with: $3"
    failures=$((failures + 1))
  fi
}
file() { mkdir -p "$(dirname "$work/$1")"; printf '%s\n' "${@:2}" > "$work/$1"; }

file down/frame/program.cpp '#include "frame/program.h"' '#include "core/context.h"' '#include <cstdio>'
file down/input/line_editor.cpp '#include "screen/text_screen.h"' '#include "platform/machine.h"'
file down/platform/sim/sim_tone.h '#include "synth/tone_event.h"'
file down/synth/square_synth.h '#include "synth/timer_chip.h"'
file down/main.cpp '#include "script/show.h"' '#include "rig/sim_rig.h"'
expect down 0 "every include of $work/down runs down the layer order"

file up/core/context.h '#include <functional>' '' '#include "sound/sound_state.h"'
expect up 1 "$work/up/core/context.h:3: core includes sound/sound_state.h of layer sound, which is not below it"

file level/sound/tone_output.cpp '#include "screen/text_screen.h"'
expect level 1 "$work/level/sound/tone_output.cpp:1: sound includes screen/text_screen.h"

file platform_up/platform/sim/sim_rig.h '  #  include "core/context.h"'
expect platform_up 1 "$work/platform_up/platform/sim/sim_rig.h:1: platform includes core/context.h"

# The synthesiser knows no machine: an include of the platform or above is refused.
file synth_up/synth/square_synth.h '#include "synth/timer_chip.h"' '#include "platform/machine.h"'
expect synth_up 1 "$work/synth_up/synth/square_synth.h:2: synth includes platform/machine.h of layer platform, which is not below it"
file synth_core/synth/wav_writer.cpp '#include "core/context.h"'
expect synth_core 1 "$work/synth_core/synth/wav_writer.cpp:1: synth includes core/context.h of layer core"

file stray/widgets/a.h '#pragma once'
expect stray 1 "$work/stray/widgets/a.h: folder widgets has no place in the layer order"

file unknown/core/a.cpp '#include "widgets/a.h"'
expect unknown 1 "includes widgets/a.h from a folder outside the layer order"

(( failures == 0 )) && echo "all cases as wanted"
exit $(( failures > 0 ))
