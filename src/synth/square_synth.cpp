#include "synth/square_synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace spk {
namespace {
constexpr double kRampSeconds = 0.0015;
constexpr double kBlockerHz = 5.0;
// Where the blocker's decay after a tone ends at rest (far below any output's
// resolution) rather than in subnormal numbers.
constexpr double kBlockerRest = 1e-12;
}  // namespace

SquareSynth::SquareSynth(unsigned rate, bool dc_blocker)
    : rate_(rate),
      dc_blocker_(dc_blocker),
      chip_(rate),
      ramp_step_(1.0 / (kRampSeconds * rate)),
      dc_r_(1.0 - 2 * std::numbers::pi * kBlockerHz / rate),
      // Each value of the decay is at least r times the one before, rounded: twice the
      // bound leaves room for the rounding.
      dc_group_above_rest_(dc_r_ > 0 ? 2 * kBlockerRest / std::pow(dc_r_, kDecayGroup)
                                     : std::numeric_limits<double>::infinity()) {}

bool SquareSynth::add(uint64_t at, ToneEvent::Kind kind, uint16_t d) {
  if (event_count_ == kEventCapacity) return false;
  at = std::max(at, last_event_);
  events_[(event_head_ + event_count_++) % kEventCapacity] = Event{at, kind, d};
  last_event_ = at;
  return true;
}

bool SquareSynth::speaker(uint64_t at, bool on) {
  return add(at, on ? ToneEvent::Kind::SpeakerOn : ToneEvent::Kind::SpeakerOff);
}
bool SquareSynth::prepare(uint64_t at) { return add(at, ToneEvent::Kind::Prepare); }
bool SquareSynth::divisor(uint64_t at, uint16_t d) { return add(at, ToneEvent::Kind::Divisor, d); }

double SquareSynth::level() const {
  if (!chip_.counting() || chip_.divisor() < kInaudibleBelow) return 0;
  return chip_.output_high() ? kAmplitude : -kAmplitude;
}

void SquareSynth::level_changed(uint64_t at) {
  double now = level();
  if (now == level_) return;
  steps_.add_step(at, now - level_);
  level_ = now;
}

void SquareSynth::apply(const Event& e) {
  switch (e.kind) {
    case ToneEvent::Kind::SpeakerOff:
    case ToneEvent::Kind::SpeakerOn: {
      uint64_t sample = std::max<uint64_t>(e.at / kUnitsPerSample, steps_.position());
      gate_change_[sample % kRing] = e.kind == ToneEvent::Kind::SpeakerOn ? 1 : -1;
      gate_busy_until_ = std::max(gate_busy_until_, sample + 1);
      break;
    }
    case ToneEvent::Kind::Prepare:
      chip_.control_word();
      level_changed(e.at);
      break;
    case ToneEvent::Kind::Divisor:
      chip_.write_divisor(e.at, e.divisor);
      level_changed(e.at);
      break;
  }
}

void SquareSynth::advance_timeline(uint64_t until) {
  while (true) {
    bool have_event = event_count_ > 0 && events_[event_head_].at <= until;
    // An inaudible count's edges leave the level at 0: passed at once up to the next
    // event, which may write a divisor that the next edge loads.
    if (chip_.counting() && chip_.divisor() < kInaudibleBelow && !chip_.divisor_waiting())
      chip_.take_edges_before(have_event ? events_[event_head_].at : until + 1);
    uint64_t edge = chip_.next_edge();
    if (have_event && events_[event_head_].at <= edge) {
      Event e = events_[event_head_];
      event_head_ = (event_head_ + 1) % kEventCapacity;
      --event_count_;
      apply(e);
    } else if (edge <= until) {
      uint64_t at = edge;
      chip_.take_edge();
      level_changed(at);
    } else {
      return;
    }
  }
}

void SquareSynth::render(float* out, size_t n) {
  while (n > 0) {
    size_t block = std::min(n, BandLimitedSteps::kMaxBlock);
    render_block(out, block);
    out += block;
    n -= block;
  }
}

void SquareSynth::render_block(float* out, size_t n) {
  // Every step that reaches into these samples.
  uint64_t end = steps_.position() + n;
  advance_timeline((end - 1 + BandLimitedSteps::kHalf) * kUnitsPerSample);
  // Silence that stays silence: no step or gate change ahead, the blocker at rest.
  if (steps_.settled() && steps_.position() >= gate_busy_until_ && (steps_.level() == 0 || gain_ == 0) &&
      dc_x_ == 0 && dc_y_ == 0 && gain_ == (gate_ ? 1.0 : 0.0)) {
    std::fill(out, out + n, 0.0f);
    steps_.skip(n);
    return;
  }
  size_t i = 0;
  while (i < n) {
    // Samples with the gain at rest and no gate change among them take the short way.
    size_t steady = 0;
    if (gain_ == (gate_ ? 1.0 : 0.0)) {
      steady = n - i;
      uint64_t pos = steps_.position();
      if (pos < gate_busy_until_) {
        size_t ahead = static_cast<size_t>(std::min<uint64_t>(gate_busy_until_ - pos, steady));
        for (steady = 0; steady < ahead && !gate_change_[(pos + steady) % kRing]; ++steady) {
        }
      }
    }
    if (steady > 0) {
      render_steady(out + i, steady);
      i += steady;
      continue;
    }
    size_t slot = steps_.position() % kRing;
    double y = steps_.next();
    if (gate_change_[slot]) {
      gate_ = gate_change_[slot] > 0;
      gate_change_[slot] = 0;
    }
    if (gate_ && gain_ < 1) gain_ = std::min(1.0, gain_ + ramp_step_);
    if (!gate_ && gain_ > 0) gain_ = std::max(0.0, gain_ - ramp_step_);
    out[i++] = filtered(y * gain_);
  }
}

void SquareSynth::render_steady(float* out, size_t n) {
  while (n > 0) {
    size_t run = steps_.quiet_ahead(n);
    if (run > 0) {
      render_settled(out, run);
    } else {
      run = steps_.busy_ahead(n);
      render_moving(out, run);
    }
    out += run;
    n -= run;
  }
}

void SquareSynth::render_moving(float* out, size_t n) {
  const double gain = gain_;
  if (!dc_blocker_) {
    steps_.take(n, [&](size_t i, double y) { out[i] = static_cast<float>(y * gain); });
    return;
  }
  double x = dc_x_, y = dc_y_;
  const double r = dc_r_;
  auto blocked = [&](auto gained) {
    steps_.take(n, [&](size_t i, double sample) {
      double in = gained(sample);
      double f = in - x + r * y;
      if (in == 0 && std::fabs(f) < kBlockerRest) f = 0;
      x = in;
      y = f;
      out[i] = static_cast<float>(f);
    });
  };
  // At full gain the product is the sample itself.
  if (gain == 1)
    blocked([](double sample) { return sample; });
  else
    blocked([gain](double sample) { return sample * gain; });
  dc_x_ = x;
  dc_y_ = y;
}

void SquareSynth::render_settled(float* out, size_t n) {
  if (n == 0) return;
  // Every sample is the level, as the steps would give it: nothing in their ring here.
  const double sample = steps_.level() + 0.0;
  const double in = gain_ == 1 ? sample : sample * gain_;
  steps_.skip(n);
  if (!dc_blocker_) {
    std::fill(out, out + n, static_cast<float>(in));
    return;
  }
  // The first sample may see the input change; from the next on the input's difference
  // is exactly 0 and the blocker only decays.
  out[0] = filtered(in);
  dc_y_ = decay(out + 1, n - 1, dc_y_, in == 0);
}

double SquareSynth::decay(float* out, size_t n, double y, bool to_rest) const {
  const double r = dc_r_;
  size_t i = 0;
  // In groups that start far enough above rest that none of their values comes to it:
  // the recursion one value after the other, then the group rounded to float in a loop
  // of its own (vectorised).
  while (i < n && (!to_rest || std::fabs(y) >= dc_group_above_rest_)) {
    size_t m = std::min(n - i, kDecayGroup);
    double group[kDecayGroup];
#pragma GCC unroll 8
    for (size_t k = 0; k < m; ++k) group[k] = y = 0.0 + r * y;
    for (size_t k = 0; k < m; ++k) out[i + k] = static_cast<float>(group[k]);
    i += m;
  }
  for (; i < n; ++i) {
    double f = 0.0 + r * y;
    if (to_rest && std::fabs(f) < kBlockerRest) {
      // At rest it stays there.
      std::fill(out + i, out + n, 0.0f);
      return 0.0;
    }
    y = f;
    out[i] = static_cast<float>(f);
  }
  return y;
}

float SquareSynth::filtered(double y) {
  if (dc_blocker_) {
    double f = y - dc_x_ + dc_r_ * dc_y_;
    if (y == 0 && std::fabs(f) < kBlockerRest) f = 0;
    dc_x_ = y;
    dc_y_ = f;
    y = f;
  }
  return static_cast<float>(y);
}

uint64_t samples_until(uint64_t end_cycle, unsigned rate) { return end_cycle * rate / SquareSynth::kUnitsPerSample; }

void render_tone_events(const std::vector<ToneEvent>& events, unsigned rate, uint64_t end_cycle,
                        const std::function<void(const float*, size_t)>& take, bool dc_blocker) {
  // A run of whole synthesiser blocks, so the blocks fall where one long render puts them.
  constexpr size_t kRun = 16 * BandLimitedSteps::kMaxBlock;
  SquareSynth synth(rate, dc_blocker);
  const uint64_t total = samples_until(end_cycle, rate);
  std::vector<float> run(kRun);
  uint64_t done = 0;
  auto render_to = [&](uint64_t sample) {
    sample = std::min(sample, total);
    while (done < sample) {
      auto n = static_cast<size_t>(std::min<uint64_t>(kRun, sample - done));
      synth.render(run.data(), n);
      take(run.data(), n);
      done += n;
    }
  };
  for (const ToneEvent& e : events) {
    uint64_t at = e.cycles * rate;
    uint64_t sample = at / SquareSynth::kUnitsPerSample;
    // Everything before the event's window is complete.
    if (sample > static_cast<uint64_t>(SquareSynth::kLookahead)) render_to(sample - SquareSynth::kLookahead);
    synth.add(at, e.kind, e.divisor);
  }
  render_to(total);
}

std::vector<float> render_tone_events(const std::vector<ToneEvent>& events, unsigned rate,
                                      uint64_t end_cycle, bool dc_blocker) {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(samples_until(end_cycle, rate)));
  render_tone_events(
      events, rate, end_cycle, [&](const float* samples, size_t n) { out.insert(out.end(), samples, samples + n); },
      dc_blocker);
  return out;
}

}  // namespace spk
