// Any key sequence typed into an answer: the line never exceeds 255 bytes, the screen
// state stays inside its bounds, and the program ends through its frame.
#include <cstddef>
#include <cstdint>

#include "frame/program.h"
#include "input/line_input.h"
#include "rig/sim_rig.h"
#include "screen/text_screen.h"

namespace {

spk::Key key_of(uint8_t a, uint8_t b) {
  if (a < 200) return spk::Key::character(static_cast<uint8_t>(b ? b : 1));
  auto ext = static_cast<spk::ExtKey>(1 + b % static_cast<int>(spk::ExtKey::Other));
  return spk::Key::extended(ext, static_cast<uint8_t>(a & 7));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spk::SimRig rig;
  rig.keyboard.set_auto_keys(true);
  // Pairs of bytes are keys; the top bit of the first decides whether the key is typed
  // ahead or arrives a little later.
  uint64_t at = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    if (data[i] & 1) at += 5000;
    spk::KeyEvent e;
    e.key = key_of(data[i], data[i + 1]);
    rig.keyboard.schedule(at, e);
  }
  spk::KeyEvent enter;
  enter.key = spk::Key::character(13);
  rig.keyboard.schedule(at + 5000, enter);
  size_t longest = 0;
  try {
    spk::start_program(rig.ctx, [&](spk::Context& c) {
      spk::clear_screen(c);
      spk::TextString answer;
      spk::read_answer(c, "", answer);
      longest = answer.size();
    });
  } catch (const spk::SimStuck&) {
    // A refused line waits for keys that never come: the simulation says so.
  }
  const spk::ScreenState& s = rig.ctx.screen;
  if (longest > 255) __builtin_trap();
  if (s.cursor_row < 1 || s.cursor_row > s.height || s.cursor_column < 1 || s.cursor_column > s.width + 1) __builtin_trap();
  for (int r = 26; r <= spk::Display::kMaxRows; ++r)
    if (!(rig.display.cell(r, 1) == spk::Cell{})) __builtin_trap();
  return 0;
}
