/*
 * Turns time-stamped speaker and timer events into samples. add() queues them, and for each sample
 * render() first runs the chip 24 samples ahead, taking queued events and the wave's own edges in
 * time order. A change of level is spread over window_, with its full height booked in settled_;
 * both rings, like gate_change_, are indexed by absolute sample modulo kRing. render() clears each
 * slot it has read, so that the slot is empty when the ring comes round. The gate's ramp and the
 * DC blocker come last.
 */
#include "platform/audio/square_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spk {
namespace {

constexpr int kOversample = 2048;
constexpr double kCutoff = 0.41;  // of the sample rate
constexpr double kKaiserBeta = 12.5;
constexpr double kRampSeconds = 0.0015;

// Sums the power series of the modified Bessel function I0, each term made from the one before,
// until a term no longer counts in the sum.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

// The integrated windowed sinc, sampled kOversample times a sample over the taps.
const std::vector<float>& step_table() {
  static const std::vector<float> table = [] {
    const int half = SquareSynth::kTaps / 2;
    const int n = SquareSynth::kTaps * kOversample;
    std::vector<double> h(static_cast<size_t>(n) + 1);
    const double norm = bessel_i0(kKaiserBeta);
    for (int i = 0; i <= n; ++i) {
      double t = static_cast<double>(i) / kOversample - half;
      double x = 2 * kCutoff * t;
      // The limit at the centre is 1; dividing there would give NaN, which the running sum would
      // carry through the rest of the table.
      double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      double r = t / half;
      double w = std::fabs(r) >= 1 ? 0.0 : bessel_i0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
      h[static_cast<size_t>(i)] = 2 * kCutoff * sinc * w;
    }
    std::vector<double> integral(h.size());
    double sum = 0;
    integral[0] = 0;
    for (size_t i = 1; i < h.size(); ++i) {
      sum += (h[i - 1] + h[i]) / (2.0 * kOversample);
      integral[i] = sum;
    }
    std::vector<float> out(h.size());
    // Dividing by the total makes the table end at 1, the height at which settled_ takes over;
    // otherwise an edge would finish with a small jump.
    for (size_t i = 0; i < h.size(); ++i) out[i] = static_cast<float>(integral[i] / sum);
    return out;
  }();
  return table;
}

}  // namespace

double SquareSynth::step(double x) {
  const int half = kTaps / 2;
  if (x <= -half) return 0;
  if (x >= half) return 1;
  const auto& t = step_table();
  double pos = (x + half) * kOversample;
  size_t i = static_cast<size_t>(pos);
  if (i + 1 >= t.size()) return 1;
  double f = pos - static_cast<double>(i);
  return t[i] + (t[i + 1] - t[i]) * f;
}

SquareSynth::SquareSynth(unsigned rate, bool dc_blocker)
    : rate_(rate), dc_blocker_(dc_blocker), dc_r_(static_cast<float>(1.0 - 2 * std::numbers::pi * 5.0 / rate)) {
  // Builds the shared table now, so that the first render() does not have to.
  step_table();
}

bool SquareSynth::add(uint64_t at, ToneEvent::Kind kind, uint16_t divisor) {
  if (event_count_ == kEventCapacity) return false;
  // advance_timeline() looks only at the queue's head, so times must not fall: an event at 900
  // after one at 1000 counts as 1000.
  at = std::max(at, last_event_);
  events_[(event_head_ + event_count_++) % kEventCapacity] = Event{at, kind, divisor};
  last_event_ = at;
  return true;
}

bool SquareSynth::speaker(uint64_t at, bool on) {
  return add(at, on ? ToneEvent::Kind::SpeakerOn : ToneEvent::Kind::SpeakerOff);
}

bool SquareSynth::prepare(uint64_t at) { return add(at, ToneEvent::Kind::Prepare); }

bool SquareSynth::divisor(uint64_t at, uint16_t d) { return add(at, ToneEvent::Kind::Divisor, d); }

float SquareSynth::level() const {
  // A chip that does not count holds the cone still, centred: no click before a tone.
  if (!counting_ || current_ < kInaudibleBelow) return 0;
  return out_high_ ? kAmplitude : -kAmplitude;
}

void SquareSynth::level_changed(uint64_t at) {
  float now = level();
  float delta = now - level_;
  if (delta == 0) return;
  level_ = now;
  uint64_t sample = at / kUnitsPerSample;
  double frac = static_cast<double>(at % kUnitsPerSample) / kUnitsPerSample;
  const int half = kTaps / 2;
  // Samples sample - half + 1 ... sample + half see the step partly.
  for (int k = -half + 1; k <= half; ++k) {
    int64_t s = static_cast<int64_t>(sample) + k;
    // Samples already rendered cannot be changed; an edge that comes late loses that part of its
    // step.
    if (s < static_cast<int64_t>(position_)) continue;
    window_[static_cast<uint64_t>(s) % kRing] += static_cast<float>(delta * step(static_cast<double>(k) - frac));
  }
  // From this sample on the step is complete, so the whole delta joins the running level. For a
  // late edge this is at the earliest the next sample rendered, so the level still ends right.
  settled_[std::max<uint64_t>(sample + half + 1, position_) % kRing] += delta;
}

void SquareSynth::edge() {
  uint64_t at = next_edge_;
  out_high_ = !out_high_;
  if (pending_) {
    current_ = pending_;
    pending_ = 0;
  }
  // The half-cycle now starting uses the divisor just loaded: 5 gives 3 cycles high and 2 low. Its
  // end is counted from the last edge, not from the current sample, so the period does not drift.
  uint64_t half = out_high_ ? (current_ + 1u) / 2u : current_ / 2u;
  if (half == 0) half = 1;
  next_edge_ = at + half * rate_;
  level_changed(at);
}

void SquareSynth::apply(const Event& e) {
  switch (e.kind) {
    case ToneEvent::Kind::SpeakerOff:
    case ToneEvent::Kind::SpeakerOn: {
      // The chip runs ahead of the output, so the gate's change is kept for its own sample; a
      // second change in the same sample replaces the first.
      uint64_t sample = std::max<uint64_t>(e.at / kUnitsPerSample, position_);
      gate_change_[sample % kRing] = e.kind == ToneEvent::Kind::SpeakerOn ? 1 : -1;
      break;
    }
    case ToneEvent::Kind::Prepare:
      counting_ = false;
      out_high_ = true;
      pending_ = 0;
      level_changed(e.at);
      break;
    case ToneEvent::Kind::Divisor:
      if (!counting_) {
        counting_ = true;
        out_high_ = true;
        current_ = e.divisor ? e.divisor : 1;
        next_edge_ = e.at + ((current_ + 1u) / 2u) * rate_;
        level_changed(e.at);
      } else {
        pending_ = e.divisor ? e.divisor : 1;
      }
      break;
  }
}

void SquareSynth::advance_timeline(uint64_t until) {
  while (true) {
    bool have_event = event_count_ > 0 && events_[event_head_].at <= until;
    bool have_edge = counting_ && next_edge_ <= until;
    if (!have_event && !have_edge) return;
    // At equal times the event goes first: a divisor written right at an edge is loaded by that
    // edge, and a Prepare there cancels it.
    if (have_event && (!have_edge || events_[event_head_].at <= next_edge_)) {
      Event e = events_[event_head_];
      event_head_ = (event_head_ + 1) % kEventCapacity;
      --event_count_;
      apply(e);
    } else {
      edge();
    }
  }
}

void SquareSynth::render(float* out, size_t n) {
  const float ramp_step = static_cast<float>(1.0 / (kRampSeconds * rate_));
  for (size_t i = 0; i < n; ++i) {
    uint64_t s = position_;
    advance_timeline((s + kTaps / 2) * kUnitsPerSample);
    size_t slot = s % kRing;
    dc_ += settled_[slot];
    settled_[slot] = 0;
    float y = dc_ + window_[slot];
    window_[slot] = 0;
    if (gate_change_[slot]) {
      gate_ = gate_change_[slot] > 0;
      gate_change_[slot] = 0;
    }
    // At 48000 Hz the gain moves by 1/72 a sample; the limits keep rounding from carrying it past
    // 0 or 1.
    if (gate_ && gain_ < 1) gain_ = std::min(1.0f, gain_ + ramp_step);
    if (!gate_ && gain_ > 0) gain_ = std::max(0.0f, gain_ - ramp_step);
    y *= gain_;
    if (dc_blocker_) {
      // A one-pole high-pass: a steady input dies away by the factor dc_r_ a sample, about 0.99935
      // at 48000 Hz.
      float filtered = y - dc_x_ + dc_r_ * dc_y_;
      dc_x_ = y;
      dc_y_ = filtered;
      y = filtered;
    }
    out[i] = y;
    ++position_;
  }
}

std::vector<float> render_tone_events(const std::vector<ToneEvent>& events, unsigned rate,
                                      uint64_t end_cycle, bool dc_blocker) {
  SquareSynth synth(rate, dc_blocker);
  uint64_t total = end_cycle * rate / SquareSynth::kUnitsPerSample;
  std::vector<float> out(static_cast<size_t>(total));
  size_t done = 0;
  auto render_to = [&](uint64_t sample) {
    sample = std::min<uint64_t>(sample, total);
    if (sample > done) {
      synth.render(out.data() + done, sample - done);
      done = sample;
    }
  };
  for (const ToneEvent& e : events) {
    uint64_t at = e.cycles * rate;
    // An event in sample 100 lets samples 0 to 74 be rendered first, which also frees the queue of
    // the events they used.
    uint64_t sample = at / SquareSynth::kUnitsPerSample;
    // Everything before the event's window is complete.
    if (sample > static_cast<uint64_t>(SquareSynth::kLookahead)) render_to(sample - SquareSynth::kLookahead);
    synth.add(at, e.kind, e.divisor);
  }
  render_to(total);
  return out;
}

}  // namespace spk
