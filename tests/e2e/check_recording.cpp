// Checks a recording of the real program's sound (raw float32 mono at 48 kHz, as a null
// sink's monitor gives it) against the simulated run's trace: the trace's speaker, clock
// and tone events rendered through the same synthesiser must come out of the recording
// sample for sample, aligned once at the first tone. So every tone switch sits where the
// simulated timeline puts it, and the recording has no underrun and no gap that the
// program made.
//   check_recording TRACE REC [--stop SECONDS] [--restarted REC2 --within SECONDS]
// --stop        the program was stopped once mid-show for about SECONDS: one stretch of
//               silence that long shifts the rest, which must then match again
// --restarted   the audio server died mid-show: REC ends early, and REC2 (the restarted
//               server's recording) holds the sound again from a tone switch on, sample
//               for sample, starting within SECONDS of its beginning
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/square_synth.h"
#include "platform/machine.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr uint64_t kUnitsPerSample = spk::SquareSynth::kUnitsPerSample;
constexpr float kTolerance = 1e-6f;

struct Trace {
  std::vector<spk::ToneEvent> events;
  std::vector<uint64_t> tones;  // cycles of each divisor write
  uint64_t end = 0;
};

bool load_trace(const char* path, Trace& t) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '|') continue;
    std::istringstream ls(line);
    uint64_t cycles;
    std::string what, arg;
    if (!(ls >> cycles >> what)) continue;
    ls >> arg;
    t.end = cycles;
    // start_sound prepares the chip at the moment the clock goes on.
    using Kind = spk::ToneEvent::Kind;
    if (what == "clock" && arg == "on") t.events.push_back({Kind::Prepare, cycles});
    if (what == "speaker") t.events.push_back({arg == "on" ? Kind::SpeakerOn : Kind::SpeakerOff, cycles});
    if (what == "tone") {
      t.events.push_back({Kind::Divisor, cycles, static_cast<uint16_t>(std::stoul(arg))});
      t.tones.push_back(cycles);
    }
  }
  return !t.tones.empty();
}

std::vector<float> load_raw(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> x;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) x.push_back(v);
  return x;
}

size_t first_sound(const std::vector<float>& x, size_t from = 0) {
  while (from < x.size() && std::fabs(x[from]) <= kTolerance) ++from;
  return from;
}

double seconds(uint64_t sample) { return static_cast<double>(sample) / kRate; }
uint64_t sample_of_cycle(uint64_t cycles) { return cycles * kRate / kUnitsPerSample; }

// How many tone switches fall into [from, to) of the reference's samples.
size_t tones_in(const Trace& t, uint64_t from, uint64_t to) {
  size_t n = 0;
  for (uint64_t c : t.tones)
    if (sample_of_cycle(c) >= from && sample_of_cycle(c) < to) ++n;
  return n;
}

// Compares rec[at + j] with ref[from + j] until one of them ends or they differ;
// returns the reference index where they part.
size_t matching(const std::vector<float>& ref, size_t from, const std::vector<float>& rec, size_t at) {
  size_t j = 0;
  while (from + j < ref.size() && at + j < rec.size() && std::fabs(ref[from + j] - rec[at + j]) <= kTolerance) ++j;
  return from + j;
}

int fail(const char* fmt, double a = 0, double b = 0) {
  std::printf("FAIL ");
  std::printf(fmt, a, b);
  std::printf("\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: check_recording TRACE REC [--stop SECONDS] [--restarted REC2 --within SECONDS]\n");
    return 2;
  }
  bool stop = false;
  double stop_seconds = 0, within = 1;
  const char* rec2_path = nullptr;
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--stop") == 0) {
      stop = true;
      stop_seconds = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--restarted") == 0) {
      rec2_path = argv[++i];
    } else if (std::strcmp(argv[i], "--within") == 0) {
      within = std::stod(argv[++i]);
    }
  }
  Trace trace;
  if (!load_trace(argv[1], trace)) return fail("no tones in the trace");
  const uint64_t end_cycle = trace.end + spk::kTimerHz / 5;
  std::vector<float> ref = spk::render_tone_events(trace.events, kRate, end_cycle);
  std::vector<float> rec = load_raw(argv[2]);

  size_t ref0 = first_sound(ref), rec0 = first_sound(rec);
  if (rec0 == rec.size()) return fail("the recording is silent (%.0f samples)", static_cast<double>(rec.size()));
  // rec[i + shift] is ref[i].
  int64_t shift = static_cast<int64_t>(rec0) - static_cast<int64_t>(ref0);
  size_t at = ref0;
  size_t checked_tones = 0;
  int stops = 0;
  while (true) {
    size_t parted = matching(ref, at, rec, static_cast<size_t>(static_cast<int64_t>(at) + shift));
    checked_tones += tones_in(trace, at, parted);
    size_t rec_at = static_cast<size_t>(static_cast<int64_t>(parted) + shift);
    if (parted >= ref.size() || first_sound(ref, parted) == ref.size()) break;
    if (rec_at >= rec.size()) {
      if (rec2_path) break;  // the server died here
      return fail("the recording ends at %.3f s of the show, which goes on to %.3f s", seconds(parted),
                  seconds(ref.size()));
    }
    // Where they part, the recording must be silent (the program stopped) and go on
    // later exactly where it left off.
    size_t resume = first_sound(rec, rec_at);
    size_t ref_resume = first_sound(ref, parted);
    if (!stop || stops > 0 || std::fabs(rec[rec_at]) > kTolerance || resume >= rec.size() || ref_resume >= ref.size()) {
      size_t tone = 0;
      while (tone < trace.tones.size() && sample_of_cycle(trace.tones[tone]) <= parted) ++tone;
      std::printf("FAIL the recording departs from the simulated sound at %.4f s of the show (sample %zu, after "
                  "tone %zu): recorded %.6f, simulated %.6f\n",
                  seconds(parted), parted, tone, rec_at < rec.size() ? rec[rec_at] : 0.0, ref[parted]);
      return 1;
    }
    int64_t gap = static_cast<int64_t>(resume) - static_cast<int64_t>(ref_resume) - shift;
    double gap_seconds = static_cast<double>(gap) / kRate;
    std::printf("stopped at %.3f s of the show for %.3f s\n", seconds(parted), gap_seconds);
    if (std::fabs(gap_seconds - stop_seconds) > 0.5) return fail("a stop of %.3f s, not of about %.1f s", gap_seconds, stop_seconds);
    shift += gap;
    at = ref_resume;
    ++stops;
  }
  if (stop && stops != 1) return fail("no stop in the recording");
  std::printf("%zu tone switches at their simulated samples (recording offset %lld samples)\n", checked_tones,
              static_cast<long long>(shift));

  if (rec2_path) {
    std::vector<float> rec2 = load_raw(rec2_path);
    size_t r0 = first_sound(rec2);
    if (r0 == rec2.size()) return fail("the restarted server heard nothing");
    uint64_t died = rec.size() > static_cast<size_t>(shift) ? rec.size() - static_cast<size_t>(shift) : 0;
    // The sound comes back at a tone switch: find the one whose fresh start matches.
    for (uint64_t c : trace.tones) {
      if (sample_of_cycle(c) < died) continue;
      std::vector<spk::ToneEvent> from_here;
      // The speaker as it was before the tone, its last switch included (the ramp).
      using Kind = spk::ToneEvent::Kind;
      uint64_t window = c > spk::kTimerHz / 10 ? c - spk::kTimerHz / 10 : 0;
      from_here.push_back({Kind::SpeakerOn, window});
      for (const auto& e : trace.events)
        if (e.cycles >= c || (e.cycles >= window && (e.kind == Kind::SpeakerOn || e.kind == Kind::SpeakerOff)))
          from_here.push_back(e);
      std::vector<float> fresh = spk::render_tone_events(from_here, kRate, end_cycle);
      size_t f0 = first_sound(fresh);
      if (matching(fresh, f0, rec2, r0) < f0 + 2000) continue;
      size_t parted = matching(fresh, f0, rec2, r0);
      size_t tones = tones_in(trace, f0, parted);
      std::printf("the restarted server hears the show again %.3f s into its recording, from the tone at %.3f s "
                  "of the show; %zu tone switches at their simulated samples\n",
                  seconds(r0), static_cast<double>(c) / spk::kTimerHz, tones);
      if (parted < fresh.size() && r0 + (parted - f0) < rec2.size())
        return fail("the restarted server's recording departs from the simulated sound at %.4f s of the show",
                    seconds(parted));
      if (seconds(r0) > within) return fail("the restarted server heard the show only after %.3f s", seconds(r0));
      return 0;
    }
    return fail("the restarted server's sound does not start at any tone switch of the show");
  }
  return 0;
}
