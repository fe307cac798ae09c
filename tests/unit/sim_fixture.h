// The simulated machine with the services started, for the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/break_poll.h"
#include "error_of.h"
#include "frame/keyboard_handlers.h"
#include "frame/program.h"
#include "rig/sim_rig.h"
#include "screen/text_screen.h"
#include "sound/tone_output.h"

namespace spk::test {

// A tone as the speaker sounded it: its divisor, first cycle and length in cycles.
struct Sounded {
  uint16_t divisor;
  uint64_t start;
  uint64_t cycles;
};

class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(int width = 80, int height = 25) : rig(width, height), ctx(rig.ctx) {}

  // The start-up steps the services rely on.
  void start_services() {
    init_screen(ctx);
    ctx.frame.input_redirected = ctx.console.input_redirected();
    reset_sound(ctx);
    install_keyboard_handlers(ctx);
  }

  static int error_of(const std::function<void()>& f) { return test::error_of(f); }

  // Lets the sound play out.
  void drain() { rig.machine.wait_until([&] { return !ctx.sound.playback_active; }); }

  // The tones between speaker on and off, from the recorded tone events.
  std::vector<Sounded> sounded() const {
    std::vector<Sounded> out;
    for (const auto& e : rig.tone.events()) {
      if (e.kind == ToneEvent::Kind::Divisor) {
        if (!out.empty() && out.back().cycles == 0) out.back().cycles = e.cycles - out.back().start;
        out.push_back({e.divisor, e.cycles, 0});
      } else if (e.kind == ToneEvent::Kind::SpeakerOff && !out.empty() && out.back().cycles == 0) {
        out.back().cycles = e.cycles - out.back().start;
      }
    }
    return out;
  }

  std::string row(int r) const { return rig.display.row_text(r); }
  // The row without its trailing blanks.
  std::string text(int r) const {
    std::string s = rig.display.row_bytes(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  uint8_t attr(int r, int c) const { return rig.display.cell(r, c).attribute; }

  void type(const std::string& keys, uint64_t at = 0) {
    for (char c : keys) {
      KeyEvent e;
      e.key = Key::character(static_cast<uint8_t>(c));
      rig.keyboard.schedule(at, e);
    }
  }
  void press(const std::string& name, uint64_t at = 0) {
    KeyEvent e;
    ASSERT_TRUE(parse_key_event(name, e)) << name;
    rig.keyboard.schedule(at, e);
  }

  // A key by its name: a single character is typed, anything longer is a key name.
  void key(const std::string& k, uint64_t at = 0) {
    if (k.size() == 1)
      type(k, at);
    else
      press(k, at);
  }
  // Keys typed one at a time, each well after the one before was handled.
  void one_by_one(const std::vector<std::string>& keys) {
    for (const auto& k : keys) key(k, next_ += 20000);
  }

  // Keys that arrive together, all waiting before anything reads them.
  void burst(const std::vector<std::string>& names, uint64_t at) {
    std::vector<KeyEvent> events;
    for (const auto& n : names) {
      KeyEvent e;
      ASSERT_TRUE(parse_key_event(n, e)) << n;
      events.push_back(e);
    }
    rig.machine.at(at, [this, events] {
      for (const auto& e : events) rig.keyboard.deliver(e);
    });
  }

  SimRig rig;
  Context& ctx;
  uint64_t next_ = 0;  // when one_by_one types its next key
};

}  // namespace spk::test
