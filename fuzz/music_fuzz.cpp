// Any bytes as a music string, from any state: entries or a run-time error, never a
// crash, a hang, or a state out of its ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/break_poll.h"
#include "frame/keyboard_handlers.h"
#include "rig/sim_rig.h"
#include "sound/music_player.h"
#include "sound/tone_output.h"

// The first four bytes choose the starting state and the rest is the music text, so shorter inputs
// are skipped; exactly four bytes play an empty string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  spk::SimRig rig;
  spk::Context& ctx = rig.ctx;
  spk::reset_sound(ctx);
  spk::install_keyboard_handlers(ctx);
  // The remainders keep the starting values in range: octave 0 to 6, length 1 to 64, tempo 32 to
  // 255; a third byte of 224 gives tempo 32 again.
  ctx.music.octave = data[0] % 7;
  ctx.music.default_length = static_cast<uint8_t>(1 + data[1] % 64);
  ctx.music.tempo = static_cast<uint8_t>(32 + data[2] % 224);
  ctx.music.articulation = static_cast<spk::Articulation>(data[3] % 3);
  ctx.sound.wait_mode = (data[3] & 4) ? spk::WaitMode::Background : spk::WaitMode::Foreground;
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  unsigned entries = 0;
  ctx.queue_observer = [&](const spk::ToneEntry& e) {
    ++entries;
    if (e.periods == 0 || (e.kind != 0 && e.kind != 1)) __builtin_trap();
  };
  try {
    spk::play_music(ctx, text);
    rig.machine.wait_until([&] { return !ctx.sound.playback_active; });
  } catch (const spk::RunTimeError& e) {
    if (e.code != 5) __builtin_trap();
  }
  const spk::MusicState& m = ctx.music;
  if (m.octave > 6 || m.default_length < 1 || m.default_length > 64 || m.tempo < 32) __builtin_trap();
  // An entry takes 5 bytes and is accepted with at most 187 in use, so the ring holds at most 185
  // + 5 = 190 bytes, or 38 entries.
  if (ctx.sound.queue.size() > 38 || ctx.sound.pending_counted > 38) __builtin_trap();
  spk::shutdown_sound(ctx);
  return 0;
}
