// Everything the services share for one run: the machine underneath and the state
// records of each subsystem.
#pragma once

#include <functional>

#include "core/frame_state.h"
#include "core/key_wait_state.h"
#include "core/run_time_error.h"
#include "core/screen_state.h"
#include "core/sound_state.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/tone_hardware.h"

namespace spk {

struct Context {
  Context(Machine& m, ToneHardware& t, Display& d, Keyboard& k, Console& c)
      : machine(m), tone(t), display(d), keyboard(k), console(c) {}

  Machine& machine;
  ToneHardware& tone;
  Display& display;
  Keyboard& keyboard;
  Console& console;

  FrameState frame;
  ScreenState screen;
  SoundState sound;
  MusicState music;
  KeyWaitState key_wait;
  // The script's call site of the service now running; reported with a run-time error.
  CallSite call_site;

  // Sees every entry that reaches the tone queue (the simulator lists them).
  std::function<void(const ToneEntry&)> queue_observer;

  void enter(const Where& where) { call_site = CallSite::from(where); }
};

}  // namespace spk
