// The silent clock's wake-ups: with no audio device the waiting script sleeps until the
// next clock event that can change anything. An opening of the show (a sweep of 100
// one-tick tones, a melody, a one-second delay) runs on the real machine in real time;
// the counters give its wake-ups a second against the events a second that matter (tone
// switches, system ticks, frames).
#include <benchmark/benchmark.h>

#include "frame/program.h"
#include "platform/host/real_machine.h"
#include "platform/sim/sim_console.h"
#include "script/clock.h"
#include "sound/music_player.h"
#include "sound/tone_output.h"

namespace {

class CountingTone : public spk::ToneHardware {
 public:
  explicit CountingTone(spk::RealMachine& m) : m_(m) {}
  void install_clock(ClockHandler handler) override { m_.install_fast_clock(std::move(handler)); }
  void restore_clock() override { m_.remove_fast_clock(); }
  void prepare_tone() override {}
  void set_divisor(uint16_t) override { ++switches; }
  void speaker(bool) override {}
  uint64_t switches = 0;

 private:
  spk::RealMachine& m_;
};

class CountingDisplay : public spk::Display {
 public:
  void present() override { ++frames; }
  uint64_t frames = 0;
};

class NoKeyboard : public spk::Keyboard {
 public:
  void set_handlers(spk::KeyboardHandlers) override {}
  bool key_waiting() override { return false; }
  std::optional<spk::Key> take_key() override { return std::nullopt; }
  void discard_keys() override {}
  bool present() override { return false; }
};

void opening(spk::Context& ctx) {
  for (int k = 0; k < 100; ++k) spk::play_tone(ctx, static_cast<int16_t>(37 + 50 * k), 1);
  spk::play_music(ctx, "t120 o3 l8 cdefgab>c");
  spk::delay_seconds(ctx, 1);
  spk::end_program(ctx);
}

void BM_SilentClockWakeups(benchmark::State& state) {
  for (auto _ : state) {
    spk::RealMachine machine;
    CountingTone tone(machine);
    CountingDisplay display;
    NoKeyboard keyboard;
    spk::SimConsole console;
    spk::Context ctx(machine, tone, display, keyboard, console);
    machine.set_display(&display);
    spk::start_program(ctx, opening);
    double seconds = static_cast<double>(machine.now_cycles()) / spk::kTimerHz;
    double events = static_cast<double>(tone.switches + machine.system_ticks() + display.frames);
    state.counters["seconds"] = seconds;
    state.counters["wakeups_per_s"] = static_cast<double>(machine.wakeups()) / seconds;
    state.counters["events_per_s"] = events / seconds;
    state.counters["clock_events_per_s"] = static_cast<double>(machine.events_run()) / seconds;
    state.counters["wakeups_per_event"] = static_cast<double>(machine.wakeups()) / events;
  }
}
BENCHMARK(BM_SilentClockWakeups)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
