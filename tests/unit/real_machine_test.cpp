// The real machine keeps the simulated machine's timeline: whole shows run on it, paced
// by a stream that another thread drives in uneven steps (as an audio callback does),
// give the same tone switches and frames, at the same cycles, as on the simulated
// machine.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "frame/program.h"
#include "platform/host/real_machine.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_machine.h"
#include "script/show.h"

namespace spk {
namespace {

struct Event {
  uint64_t cycles;
  int what;  // -1 frame, -2 speaker off, -3 speaker on, else a divisor
  bool operator==(const Event&) const = default;
};

// The speaker and the screen, recorded against the machine's time.
template <class M>
class RecordingTone : public ToneHardware {
 public:
  RecordingTone(M& m, std::vector<Event>& events) : m_(m), events_(events) {}
  void install_clock(ClockHandler handler) override {
    if constexpr (std::is_same_v<M, SimMachine>)
      m_.install_fast_clock([handler = std::move(handler)] { handler(); });
    else
      m_.install_fast_clock(std::move(handler));
  }
  void restore_clock() override { m_.remove_fast_clock(); }
  void prepare_tone() override {}
  void set_divisor(uint16_t d) override { events_.push_back({m_.now_cycles(), d}); }
  void speaker(bool on) override { events_.push_back({m_.now_cycles(), on ? -3 : -2}); }

 private:
  M& m_;
  std::vector<Event>& events_;
};

class RecordingDisplay : public Display {
 public:
  RecordingDisplay(Machine& m, std::vector<Event>& events) : m_(m), events_(events) {}
  void present() override { events_.push_back({m_.now_cycles(), -1}); }

 private:
  Machine& m_;
  std::vector<Event>& events_;
};

// No terminal: no keys, and key waits do not wait.
class NoKeyboard : public Keyboard {
 public:
  void set_handlers(KeyboardHandlers) override {}
  bool key_waiting() override { return false; }
  std::optional<Key> take_key() override { return std::nullopt; }
  void discard_keys() override {}
  bool present() override { return false; }
};

template <class M>
std::vector<Event> run_show(M& machine, const std::string& answers) {
  std::vector<Event> events;
  RecordingTone<M> tone(machine, events);
  RecordingDisplay display(machine, events);
  NoKeyboard keyboard;
  SimConsole console;
  console.redirect_input(answers);
  Context ctx(machine, tone, display, keyboard, console);
  EXPECT_EQ(start_program(ctx, run_test_show), 0);
  return events;
}

// Paces the real machine as a device would: each call wants the clock run some way
// further, by an uneven amount, and then asks again.
class SteppingStream : public RealMachine::Stream {
 public:
  explicit SteppingStream(RealMachine& m, unsigned seed) : m_(m), random_(seed) {
    thread_ = std::thread([this] { run(); });
  }
  ~SteppingStream() override {
    done_ = true;
    thread_.join();
  }
  void advanced(uint64_t) override {}
  RealMachine::Clock::time_point heard_at(uint64_t) override { return {}; }
  uint64_t horizon() override { return limit_; }

 private:
  void run() {
    std::uniform_int_distribution<uint64_t> step(1, 40000);
    while (!done_) {
      {
        std::lock_guard<RealMachine> g(m_);
        limit_ += step(random_);
        m_.advance(limit_, false);
      }
      std::this_thread::yield();
    }
  }
  RealMachine& m_;
  std::mt19937 random_;
  uint64_t limit_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(RealMachine, ShowsKeepTheSimulatedTimelineWhateverTheStreamsSteps) {
  struct Case {
    const char* path;
    std::string answers;
  };
  for (const Case& c : {Case{"declined", "n\r\n"}, Case{"repaired with the extra test", "j\r\nj\r\n"},
                        Case{"repaired without it", "j\r\nn\r\n"}}) {
    SimMachine sim;
    std::vector<Event> want = run_show(sim, c.answers);
    for (unsigned seed : {1u, 2u}) {
      RealMachine real;
      SteppingStream stream(real, seed);
      {
        std::lock_guard<RealMachine> g(real);
        real.attach_stream(&stream);
      }
      std::vector<Event> got = run_show(real, c.answers);
      {
        std::lock_guard<RealMachine> g(real);
        real.attach_stream(nullptr);
      }
      ASSERT_GT(want.size(), 700u) << c.path;
      ASSERT_EQ(got.size(), want.size()) << c.path << ", seed " << seed;
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << c.path << ", seed " << seed << ", event " << i << " of " << want.size();
      EXPECT_EQ(real.forced_advances(), 0u) << c.path;
    }
  }
}

}  // namespace
}  // namespace spk
