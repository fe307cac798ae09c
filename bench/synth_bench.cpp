// Benchmarks of the pieces that run while the show plays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "frame/program.h"
#include "platform/terminal/renderer.h"
#include "rig/sim_rig.h"
#include "script/show.h"
#include "synth/square_synth.h"

namespace {

// The opening sweep of 1-tick tones (37 to 4987 Hz), as the sound clock writes it.
class Sweep {
 public:
  explicit Sweep(unsigned rate) : rate_(rate), synth_(rate) {
    synth_.speaker(0, true);
    synth_.prepare(0);
  }
  // The next block of the device's size, with its events given first.
  void render(float* out, size_t n) {
    uint64_t horizon = (synth_.samples_rendered() + n + spk::SquareSynth::kLookahead) * spk::SquareSynth::kUnitsPerSample;
    while ((cycle_ + 2048) * rate_ < horizon) {
      cycle_ += 2048;
      if (cycle_ % (33 * 2048) == 0) synth_.divisor(cycle_ * rate_, static_cast<uint16_t>(1193180 / (37 + 50 * (tone_++ % 100))));
    }
    synth_.render(out, n);
  }

 private:
  unsigned rate_;
  spk::SquareSynth synth_;
  uint64_t cycle_ = 0;
  int tone_ = 0;
};

constexpr size_t kDeviceBlock = 256;

// One second of the sweep's sound.
void BM_SynthesisPerSecondOfSound(benchmark::State& state) {
  const unsigned rate = 48000;
  std::vector<float> out(kDeviceBlock);
  for (auto _ : state) {
    Sweep sweep(rate);
    for (unsigned done = 0; done < rate; done += kDeviceBlock) {
      sweep.render(out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Seconds of sound per second of CPU; its inverse is the share of one core.
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * rate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthesisPerSecondOfSound)->Unit(benchmark::kMicrosecond);

// One device block at a time, with the caches emptied before each (as the audio callback
// finds them after the rest of the machine has run for a buffer's time) or warm.
void BM_SynthesisBlock(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Sweep sweep(48000);
  std::vector<float> out(kDeviceBlock);
  std::vector<char> evict(64 << 20);
  for (int i = 0; i < 200; ++i) sweep.render(out.data(), out.size());
  for (auto _ : state) {
    if (cold) {
      for (size_t i = 0; i < evict.size(); i += 64) evict[i] = static_cast<char>(evict[i] + 1);
      benchmark::ClobberMemory();
    }
    auto start = std::chrono::steady_clock::now();
    sweep.render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(cold ? "cold" : "hot");
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDeviceBlock,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["table_KiB"] = static_cast<double>(spk::BandLimitedSteps::table_bytes()) / 1024;
}
BENCHMARK(BM_SynthesisBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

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

// Rendering the show's frames from the simulated run's cells, for a terminal whose
// erasing fills with the background colour (xterm, the Linux console) or not.
class CountingDisplay : public spk::Display {
 public:
  explicit CountingDisplay(bool erase_fills_colour) : renderer(spk::ColourMode::Ansi16, {}, erase_fills_colour) {}
  void present() override {
    spk::ScreenFrame f = spk::ScreenFrame::from(*this);
    bytes += renderer.render(f).size();
    spk::TerminalRenderer fresh;
    full += fresh.render(f).size();
  }
  spk::TerminalRenderer renderer;
  size_t bytes = 0, full = 0;
};

// The show's terminal bytes of the last run, by whether erasing fills with colour.
constexpr size_t kTerminalBytesGoal = 2600;
size_t show_bytes[2] = {0, 0};
size_t show_full_redraw_bytes = 0;

void BM_TerminalBytesForTheShow(benchmark::State& state) {
  size_t bytes = 0, full = 0;
  for (auto _ : state) {
    spk::Trace trace;
    spk::SimMachine machine;
    CountingDisplay display(state.range(0) != 0);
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
  show_bytes[state.range(0) != 0] = bytes;
  show_full_redraw_bytes = full;
}

// The figure against its goal, when the benchmark ran.
void print_terminal_bytes_row() {
  if (show_bytes[1] == 0) return;
  std::printf("terminal bytes, whole repaired show: %zu on a terminal that fills erased cells with colour (bce), "
              "%zu on one that does not (blanks written as spaces), %zu redrawing every frame; goal <= %zu: %s\n",
              show_bytes[1], show_bytes[0], show_full_redraw_bytes, kTerminalBytesGoal,
              show_bytes[1] <= kTerminalBytesGoal ? "met" : "NOT met");
}
BENCHMARK(BM_TerminalBytesForTheShow)->ArgName("erase_fills_colour")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_terminal_bytes_row();
  return 0;
}
