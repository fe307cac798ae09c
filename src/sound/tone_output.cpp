#include "sound/tone_output.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/break_poll.h"
#include "core/error_codes.h"

namespace spk {
namespace {

constexpr unsigned kQueueStorageBytes = 256;
// The lowest frequency the tone generator is asked for; 0 stands for silence.
constexpr int16_t kLowestFrequency = 37;
// The divisor of silence: a tone of about 66 kHz that nobody hears.
constexpr uint16_t kSilenceDivisor = static_cast<uint16_t>(kTimerHz / 65535);
// Duration units per tick of a requested duration (one unit is 1.5 sound-clock periods).
constexpr int kUnitsPerTick = 22;
constexpr uint32_t kMaxPeriods = 65535;  // an entry's periods, and a duration's units, at most
constexpr int32_t kTicksLimit = 65536;   // a duration of this many ticks or more is refused

// With the clock interrupt already held off.
void stop_sound_held(Context& ctx) {
  SoundState& s = ctx.sound;
  s.periods_left = 0;
  s.pending_counted = 0;
  s.playback_active = false;
  s.queue.clear();
  ctx.tone.speaker(false);
  ctx.tone.restore_clock();
  // Clearing the counts and the queue can fulfil what a sleeper waits for, so it is woken to look
  // again.
  ctx.machine.notify();
}

// The OR reaches 2 when either count does. One pending entry with one period left is already idle,
// which lets the next tone be queued before the current one ends.
bool busy_held(const SoundState& s) { return (s.pending_counted | s.periods_left) >= 2; }

// The interrupts to come that only count periods_left down and step the chain divider:
// the entry goes on sounding, the service stays busy, the system clock is not passed on.
uint32_t quiet_interrupts(const SoundState& s) {
  if (!s.playback_active) return 0;
  // chain_phase falls by 8 per interrupt and wraps, so from 0 it takes 32 interrupts to reach 0
  // again, 31 of them before the tick; from 248 it takes 31, with 30 before it.
  uint32_t to_tick = s.chain_phase == 0 ? 31u : s.chain_phase / 8u - 1u;
  uint32_t left = s.periods_left;
  // After j quiet interrupts periods_left is left - j: at least 1, and busy.
  uint32_t floor = s.pending_counted >= 2 ? 1u : 2u;
  uint32_t counting = left > floor ? left - floor : 0u;
  return std::min(to_tick, counting);
}

}  // namespace

uint16_t divisor_for(int16_t frequency) {
  if (frequency == 0) return kSilenceDivisor;
  return static_cast<uint16_t>(kTimerHz / frequency);
}

QueueResult queue_tone(Context& ctx, uint8_t kind, int16_t frequency, uint16_t units) {
  if (kind == 0) frequency = 0;
  SoundState& s = ctx.sound;
  InterruptsOff off(ctx.machine);
  if (!s.queue.bound()) raise_error(err::kOutOfMemory);
  if (s.queue.full()) return QueueResult::Full;
  uint32_t periods = units + units / 2u;
  if (periods > kMaxPeriods) periods = kMaxPeriods;
  if (frequency < kLowestFrequency && frequency != 0) return QueueResult::BadFrequency;
  ToneEntry entry{kind, static_cast<uint16_t>(periods), divisor_for(frequency)};
  s.queue.push(entry);
  if (ctx.queue_observer) ctx.queue_observer(entry);
  s.pending_counted = static_cast<uint16_t>(s.pending_counted + kind);
  return QueueResult::Ok;
}

void start_sound(Context& ctx) {
  SoundState& s = ctx.sound;
  InterruptsOff off(ctx.machine);
  if (s.playback_active) return;
  s.playback_active = true;
  ctx.tone.install_clock([&ctx] { return sound_clock_tick(ctx); });
  ctx.tone.prepare_tone();
  ctx.tone.speaker(true);
}

void stop_sound(Context& ctx) {
  InterruptsOff off(ctx.machine);
  stop_sound_held(ctx);
}

void wait_for_sound(Context& ctx) {
  SoundState& s = ctx.sound;
  if (s.wait_mode == WaitMode::Background) return;
  uint32_t seen = 0;
  auto done = [&] { return !busy_held(s) || s.idle_moments != seen; };
  while (true) {
    poll_break(ctx);
    {
      // A not-busy moment counts from here on: one that passed while poll_break held the
      // program (a pause) is over and does not end the wait.
      InterruptsOff off(ctx.machine);
      if (!busy_held(s)) return;
      seen = s.idle_moments;
    }
    ctx.machine.wait_until([&] { return done() || break_poll_due(ctx); });
  }
}

uint32_t sound_clock_tick(Context& ctx) {
  SoundState& s = ctx.sound;
  bool next = true;
  // 0 means nothing is loaded yet, so the first entry is taken at once; later the switch comes on
  // the interrupt that ends the old entry, without a gap.
  if (s.periods_left != 0) {
    --s.periods_left;
    next = s.periods_left == 0;
  }
  if (next) {
    if (s.queue.empty()) {
      stop_sound_held(ctx);
    } else {
      ToneEntry e = s.queue.pop();
      if (e.kind == 1) --s.pending_counted;
      s.periods_left = e.periods;
      ctx.tone.set_divisor(e.divisor);
    }
  }
  bool idle = !busy_held(s);
  if (idle) ++s.idle_moments;
  if (next || idle) ctx.machine.notify();
  s.chain_phase = static_cast<uint8_t>(s.chain_phase - 8);
  if (s.chain_phase == 0) ctx.machine.system_clock_tick();
  return quiet_interrupts(s);
}

void play_tone(Context& ctx, int16_t frequency, Single duration, const Where& where) {
  ctx.enter(where);
  if (std::signbit(duration)) raise_error(err::kIllegalCall);
  if (std::fabs(duration) < 0x1p-133f || duration == 0) {
    stop_sound(ctx);
    return;
  }
  int32_t ticks = round_to_int32(duration);
  if (ticks >= kTicksLimit) raise_error(err::kIllegalCall);
  int32_t units = round_to_int32(static_cast<Wide>(duration) * kUnitsPerTick);
  if (units > static_cast<int32_t>(kMaxPeriods)) units = kMaxPeriods;
  if (units == 0) return;
  wait_for_sound(ctx);
  while (true) {
    QueueResult r = queue_tone(ctx, 1, frequency, static_cast<uint16_t>(units));
    if (r == QueueResult::Ok) break;
    if (r == QueueResult::BadFrequency) raise_error(err::kIllegalCall);
    // Full, which happens only in background mode: wait until the clock takes one.
    ctx.machine.wait_until([&] { return !ctx.sound.queue.full(); });
  }
  start_sound(ctx);
}

void reset_sound(Context& ctx) {
  SoundState& s = ctx.sound;
  if (!s.storage) {
    s.storage.reset(new (std::nothrow) uint8_t[kQueueStorageBytes]);
    if (!s.storage) raise_error(err::kOutOfMemory);
  }
  {
    InterruptsOff off(ctx.machine);
    s.queue.bind(s.storage.get());
  }
  stop_sound(ctx);
  s.wait_mode = WaitMode::Foreground;
  ctx.music = MusicState{};
}

void shutdown_sound(Context& ctx) {
  // The handler must be gone before the storage is released, or it could read entries from freed
  // memory.
  stop_sound(ctx);
  InterruptsOff off(ctx.machine);
  ctx.sound.queue.bind(nullptr);
  ctx.sound.storage.reset();
}

}  // namespace spk
