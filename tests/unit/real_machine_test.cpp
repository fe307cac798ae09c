// The real machine keeps the simulated machine's timeline: whole shows run on it, paced
// by a stream that another thread drives in uneven steps (as an audio callback does),
// give the same tone switches and frames, at the same cycles, as on the simulated
// machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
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

// The pipe a child of in_child() reports on.
int g_child_out = -1;

[[noreturn]] void say_and_exit(const std::string& said) {
  ssize_t w = write(g_child_out, said.data(), said.size());
  _exit(w == static_cast<ssize_t>(said.size()) ? 0 : 1);
}

// Runs `body` in a child process and returns what it said: a wait that never returns
// holds the machine's lock for good, so the test cannot go on in the same process.
std::string in_child(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    g_child_out = out[1];
    say_and_exit(body());
  }
  close(out[1]);
  std::string said;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

// Blocks in wait_until(never, deadline) and says what it returned and at which cycle;
// when it has not returned after a generous while, says where the machine stands and
// ends the child, whose threads are stuck.
std::string wait_for_deadline(RealMachine& machine, uint64_t deadline) {
  std::promise<std::string> done;
  std::future<std::string> result = done.get_future();
  std::thread waiter([&] {
    bool got = machine.wait_until([] { return false; }, deadline);
    done.set_value(std::string(got ? "true" : "false") + " at cycle " + std::to_string(machine.now_cycles()));
  });
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    say_and_exit("still waiting at cycle " + std::to_string(machine.now_cycles()));
  waiter.join();
  return result.get();
}

// A device far ahead: it wants the clock run to `horizon` whenever the wait asks.
class FarStream : public RealMachine::Stream {
 public:
  explicit FarStream(uint64_t horizon) : horizon_(horizon) {}
  void advanced(uint64_t) override {}
  RealMachine::Clock::time_point heard_at(uint64_t) override { return {}; }
  uint64_t horizon() override { return horizon_; }

 private:
  uint64_t horizon_;
};

// A device behind the script: the wait may run the clock only to two periods; once it
// has asked, the device's own thread runs the clock on to `until` while the script sleeps.
class LaggingStream : public RealMachine::Stream {
 public:
  LaggingStream(RealMachine& m, uint64_t until) {
    thread_ = std::thread([this, &m, until] {
      asked_.get_future().wait();
      std::lock_guard<RealMachine> g(m);
      m.advance(until, false);
    });
  }
  ~LaggingStream() override { thread_.join(); }
  void advanced(uint64_t) override {}
  RealMachine::Clock::time_point heard_at(uint64_t) override { return {}; }
  uint64_t horizon() override {
    if (!told_) asked_.set_value();
    told_ = true;
    return 2 * kPeriodCycles;
  }

 private:
  std::promise<void> asked_;
  bool told_ = false;  // lock held
  std::thread thread_;
};

TEST(RealMachine, AWaitWithADeadlineReturnsAtTheDeadline) {
  // A sound clock of whole periods runs; nothing the wait waits for ever comes.
  enum class Pacing { kWall, kScriptRunsTheClock, kDeviceRunsTheClock };
  struct Case { uint64_t deadline; Pacing pacing; const char* where; } cases[] = {
      {5 * kPeriodCycles, Pacing::kWall, "on a period boundary, no stream"},
      {5 * kPeriodCycles + 700, Pacing::kWall, "between boundaries, no stream"},
      {5 * kPeriodCycles, Pacing::kScriptRunsTheClock, "on a period boundary, a stream ahead"},
      {5 * kPeriodCycles + 700, Pacing::kScriptRunsTheClock, "between boundaries, a stream ahead"},
      {5 * kPeriodCycles, Pacing::kDeviceRunsTheClock, "on a period boundary, the device's thread runs the clock"},
      {5 * kPeriodCycles + 700, Pacing::kDeviceRunsTheClock, "between boundaries, the device's thread runs the clock"},
  };
  for (const Case& c : cases) {
    std::string said = in_child([&] {
      RealMachine machine;
      {
        std::lock_guard<RealMachine> g(machine);
        machine.install_fast_clock([] { return 0u; });
      }
      if (c.pacing == Pacing::kWall) return wait_for_deadline(machine, c.deadline);
      uint64_t beyond = c.deadline + 10 * kPeriodCycles;
      std::unique_ptr<RealMachine::Stream> stream;
      if (c.pacing == Pacing::kScriptRunsTheClock)
        stream = std::make_unique<FarStream>(beyond);
      else
        stream = std::make_unique<LaggingStream>(machine, beyond);
      {
        std::lock_guard<RealMachine> g(machine);
        machine.attach_stream(stream.get());
      }
      std::string got = wait_for_deadline(machine, c.deadline);
      std::lock_guard<RealMachine> g(machine);
      machine.attach_stream(nullptr);
      return got;
    });
    EXPECT_EQ(said, "false at cycle " + std::to_string(c.deadline)) << "deadline " << c.where;
  }
}

}  // namespace
}  // namespace spk
