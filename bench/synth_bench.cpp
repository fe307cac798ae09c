// Benchmarks of the pieces that run while the show plays.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/program.h"
#include "platform/audio/square_synth.h"
#include "platform/terminal/renderer.h"
#include "rig/sim_rig.h"
#include "script/show.h"

namespace {

// One second of the sound that the synthesiser makes for a sweep of 1-tick tones.
void BM_SynthesisPerSecondOfSound(benchmark::State& state) {
  const unsigned rate = 48000;
  for (auto _ : state) {
    spk::SquareSynth synth(rate);
    std::vector<float> out(256);
    uint64_t cycle = 0;
    synth.speaker(0, true);
    synth.prepare(0);
    int tone = 0;
    for (unsigned done = 0; done < rate; done += 256) {
      uint64_t horizon = (static_cast<uint64_t>(done) + 256 + spk::SquareSynth::kLookahead) * spk::SquareSynth::kUnitsPerSample;
      while ((cycle + 2048) * rate < horizon) {
        cycle += 2048;
        if (cycle % (33 * 2048) == 0) synth.divisor(cycle * rate, static_cast<uint16_t>(1193180 / (37 + 50 * (tone++ % 100))));
      }
      synth.render(out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Seconds of sound per second of CPU; its inverse is the share of one core.
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthesisPerSecondOfSound)->Unit(benchmark::kMicrosecond);

// The whole show on the simulated machine, as a multiple of real time.
void BM_SimulatedShow(benchmark::State& state) {
  std::vector<std::vector<std::string>> paths = {{"n"}, {"j", "j"}, {"j", "n"}};
  const auto& answers = paths[static_cast<size_t>(state.range(0))];
  double virtual_seconds = 0;
  for (auto _ : state) {
    spk::SimRig rig;
    for (const auto& a : answers) rig.keyboard.add_answer(a);
    rig.keyboard.set_auto_keys(true);
    spk::start_program(rig.ctx, spk::run_test_show);
    virtual_seconds += static_cast<double>(rig.machine.now_cycles()) / spk::kTimerHz;
  }
  state.counters["x_real_time"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatedShow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rendering the show's frames from the simulated run's cells.
class CountingDisplay : public spk::Display {
 public:
  void present() override {
    spk::ScreenFrame f = spk::ScreenFrame::from(*this);
    bytes += renderer.render(f).size();
    spk::TerminalRenderer fresh(false);
    full += fresh.render(f).size();
  }
  spk::TerminalRenderer renderer{false};
  size_t bytes = 0, full = 0;
};

void BM_TerminalBytesForTheShow(benchmark::State& state) {
  size_t bytes = 0, full = 0;
  for (auto _ : state) {
    spk::Trace trace;
    spk::SimMachine machine;
    CountingDisplay display;
    spk::SimTone tone(machine, trace);
    spk::SimKeyboard keyboard(machine, trace);
    spk::SimConsole console;
    machine.set_display(&display);
    keyboard.add_answer("j");
    keyboard.add_answer("j");
    keyboard.set_auto_keys(true);
    spk::Context ctx(machine, tone, display, keyboard, console);
    spk::start_program(ctx, spk::run_test_show);
    bytes = display.bytes;
    full = display.full;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["full_redraw_bytes"] = static_cast<double>(full);
}
BENCHMARK(BM_TerminalBytesForTheShow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
