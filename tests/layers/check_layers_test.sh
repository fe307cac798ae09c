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

# The platform's own folders: the root below sim and host, those below terminal, audio
# and web; folders on one level do not include each other.
file platform_down/platform/terminal/terminal_keyboard.h '#include "platform/host/real_machine.h"' '#include "platform/keyboard.h"'
file platform_down/platform/web/web_tone.h '#include "platform/sim/sim_tone.h"'
expect platform_down 0 "every include of $work/platform_down runs down the layer order"
file platform_root_up/platform/machine.h '#include "platform/host/real_machine.h"'
expect platform_root_up 1 "$work/platform_root_up/platform/machine.h:1: platform/(root) includes platform/host/real_machine.h of platform/host, which is not below it"
file platform_up/platform/host/real_machine.cpp '#include "platform/terminal/renderer.h"'
expect platform_up 1 "$work/platform_up/platform/host/real_machine.cpp:1: platform/host includes platform/terminal/renderer.h of platform/terminal, which is not below it"
file platform_level/platform/audio/device_tone.cpp '#include "platform/terminal/terminal_display.h"'
expect platform_level 1 "$work/platform_level/platform/audio/device_tone.cpp:1: platform/audio includes platform/terminal/terminal_display.h"
file platform_stray/platform/widgets/a.h '#pragma once'
expect platform_stray 1 "$work/platform_stray/platform/widgets/a.h: platform folder widgets has no place in the platform's order"

file stray/widgets/a.h '#pragma once'
expect stray 1 "$work/stray/widgets/a.h: folder widgets has no place in the layer order"

file unknown/core/a.cpp '#include "widgets/a.h"'
expect unknown 1 "includes widgets/a.h from a folder outside the layer order"

(( failures == 0 )) && echo "all cases as wanted"
exit $(( failures > 0 ))
