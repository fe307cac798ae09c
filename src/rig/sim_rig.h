// The simulated machine put together: time, trace, display, tone, keyboard, streams,
// and the services' context on top of them.
#pragma once

#include "core/context.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_display.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_tone.h"
#include "platform/sim/trace.h"

namespace spk {

struct SimRig {
  explicit SimRig(int width = 80, int height = 25)
      : display(machine, trace, width, height),
        tone(machine, trace),
        keyboard(machine, trace),
        ctx(machine, tone, display, keyboard, console) {
    machine.set_display(&display);
  }

  Trace trace;
  SimMachine machine;
  SimDisplay display;
  SimTone tone;
  SimKeyboard keyboard;
  SimConsole console;
  Context ctx;
};

}  // namespace spk
