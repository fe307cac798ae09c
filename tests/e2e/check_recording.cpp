// Checks a recording of the real program's sound (raw float32 mono at 48 kHz, as a null
// sink's monitor gives it) against the simulated run's trace: the trace's speaker, clock
// and tone events rendered through the same synthesiser must come out of the recording
// sample for sample, aligned once at the first tone. So every tone switch sits where the
// simulated timeline puts it, and the recording has no underrun and no gap that the
// program made.
//   check_recording TRACE REC [--stop SECONDS [--stops N]] [--restarted REC2 --within SECONDS] [--underruns N]
//                   [--gain G]
// --stop        the program was stopped once (or N times) mid-show for about SECONDS: each
//               a stretch of silence that long shifts the rest, which must then match again
// --restarted   the audio server died mid-show: REC ends early, and REC2 (the restarted
//               server's recording) holds the simulated sound again at one new lag, sample
//               for sample to the end, starting within SECONDS of its beginning
// --underruns   how many device underruns are let pass (default none): a short silence
//               after which the sound goes on exactly where it was is the device running
//               dry, not a gap of the program's; a gap the program made, or a stretch
//               that differs, always fails
// --gain        the program played at a volume: the recording is the simulated sound at
//               full scale times G
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "synth/square_synth.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr uint64_t kUnitsPerSample = spk::SquareSynth::kUnitsPerSample;
constexpr float kTolerance = 1e-6f;
constexpr float kLoud = 1e-2f;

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

size_t first_sound(const std::vector<float>& x, size_t from = 0, float above = kTolerance) {
  while (from < x.size() && std::fabs(x[from]) <= above) ++from;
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

// Follows the recording along the reference from `from` (rec[i + shift] is ref[i]): where
// they part, the recording must fall silent and later go on exactly where it left off
// (a gap: the program stopped, or the device ran dry); anything else departs.
struct Gap {
  size_t at;         // reference sample
  int64_t samples;   // of silence
};
struct Followed {
  bool departed = false;
  bool cut = false;  // the recording ended before the sound did
  size_t end = 0;    // reference sample reached
  size_t tones = 0;  // tone switches matched
  int64_t shift = 0;
  std::vector<Gap> gaps;
};

Followed follow(const Trace& trace, const std::vector<float>& ref, size_t from, const std::vector<float>& rec,
                int64_t shift) {
  Followed f;
  size_t at = from;
  while (true) {
    size_t parted = matching(ref, at, rec, static_cast<size_t>(static_cast<int64_t>(at) + shift));
    f.tones += tones_in(trace, at, parted);
    f.end = parted;
    f.shift = shift;
    size_t rec_at = static_cast<size_t>(static_cast<int64_t>(parted) + shift);
    if (parted >= ref.size() || first_sound(ref, parted) == ref.size()) return f;
    if (rec_at >= rec.size()) {
      f.cut = true;
      return f;
    }
    size_t resume = first_sound(rec, rec_at);
    size_t ref_resume = first_sound(ref, parted);
    if (std::fabs(rec[rec_at]) <= kTolerance && resume == rec.size()) {
      f.cut = true;  // silent from here to its end
      return f;
    }
    bool goes_on = std::fabs(rec[rec_at]) <= kTolerance && resume < rec.size() && ref_resume < ref.size() &&
                   matching(ref, ref_resume, rec, resume) >= std::min(ref.size(), ref_resume + 2000);
    if (!goes_on) {
      size_t tone = 0;
      while (tone < trace.tones.size() && sample_of_cycle(trace.tones[tone]) <= parted) ++tone;
      std::printf("FAIL the recording departs from the simulated sound at %.4f s of the show (sample %zu, after "
                  "tone %zu): recorded %.6f, simulated %.6f\n",
                  seconds(parted), parted, tone, rec_at < rec.size() ? rec[rec_at] : 0.0, ref[parted]);
      f.departed = true;
      return f;
    }
    int64_t gap = static_cast<int64_t>(resume) - static_cast<int64_t>(ref_resume) - shift;
    f.gaps.push_back({parted, gap});
    shift += gap;
    at = ref_resume;
  }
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
    std::fprintf(stderr, "usage: check_recording TRACE REC [--stop SECONDS [--stops N]] [--restarted REC2 --within SECONDS] [--underruns N] [--gain G]\n");
    return 2;
  }
  bool stop = false;
  double stop_seconds = 0, within = 1, allowed_underruns = 0, gain = 1;
  int wanted_stops = 1;
  const char* rec2_path = nullptr;
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--stop") == 0) {
      stop = true;
      stop_seconds = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--stops") == 0) {
      wanted_stops = std::stoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--restarted") == 0) {
      rec2_path = argv[++i];
    } else if (std::strcmp(argv[i], "--within") == 0) {
      within = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--underruns") == 0) {
      allowed_underruns = std::stod(argv[++i]);
    } else if (std::strcmp(argv[i], "--gain") == 0) {
      gain = std::stod(argv[++i]);
    }
  }
  Trace trace;
  if (!load_trace(argv[1], trace)) return fail("no tones in the trace");
  const uint64_t end_cycle = trace.end + spk::kTimerHz / 5;
  std::vector<float> ref = spk::render_tone_events(trace.events, kRate, end_cycle);
  for (float& x : ref) x *= static_cast<float>(gain);
  std::vector<float> rec = load_raw(argv[2]);

  size_t ref0 = first_sound(ref), rec0 = first_sound(rec);
  if (rec0 == rec.size()) return fail("the recording is silent (%.0f samples)", static_cast<double>(rec.size()));
  Followed main_run = follow(trace, ref, ref0, rec, static_cast<int64_t>(rec0) - static_cast<int64_t>(ref0));
  if (main_run.departed) return 1;
  if (main_run.cut && !rec2_path)
    return fail("the recording ends at %.3f s of the show, which goes on to %.3f s", seconds(main_run.end),
                seconds(ref.size()));
  int stops = 0, underruns = 0;
  for (const Gap& g : main_run.gaps) {
    double length = static_cast<double>(g.samples) / kRate;
    if (stop && stops < wanted_stops && std::fabs(length - stop_seconds) <= 0.5) {
      std::printf("stopped at %.3f s of the show for %.3f s\n", seconds(g.at), length);
      ++stops;
    } else {
      std::printf("device underrun at %.3f s of the show: %.1f ms of silence, then the sound goes on where it was\n",
                  seconds(g.at), length * 1000);
      ++underruns;
      if (length > 0.25) return fail("a gap of %.3f s at %.3f s of the show", length, seconds(g.at));
    }
  }
  if (stop && stops != wanted_stops)
    return fail("%.0f stops of about %.1f s in the recording, not as many as were made", stops, stop_seconds);
  std::printf("%zu tone switches at their simulated samples (recording offset %lld samples)\n", main_run.tones,
              static_cast<long long>(main_run.shift));
  if (rec2_path) {
    std::vector<float> rec2 = load_raw(rec2_path);
    size_t r0 = first_sound(rec2);
    if (r0 == rec2.size()) return fail("the restarted server heard nothing");
    size_t died = main_run.end;
    // The sound comes back as the simulated sound goes on: the first sound the new server
    // heard is a later stretch of the show, at one new lag.
    bool restarted_found = false;
    // Aligned at its first clear sound, not at a quiet stretch that many would match.
    size_t loud = first_sound(rec2, r0, kLoud);
    for (size_t at = first_sound(ref, died, kLoud); at < ref.size(); at = first_sound(ref, at + 1, kLoud)) {
      if (at < loud - r0 || matching(ref, at, rec2, loud) < std::min(ref.size(), at + 2000)) continue;
      at -= loud - r0;
      restarted_found = true;
      Followed again = follow(trace, ref, at, rec2, static_cast<int64_t>(r0) - static_cast<int64_t>(at));
      if (again.departed) return 1;
      for (const Gap& g : again.gaps) {
        double length = static_cast<double>(g.samples) / kRate;
        std::printf("device underrun at %.3f s of the show: %.1f ms of silence, then the sound goes on where it was\n",
                    seconds(g.at), length * 1000);
        ++underruns;
        if (length > 0.25) return fail("a gap of %.3f s at %.3f s of the show", length, seconds(g.at));
      }
      std::printf("the restarted server hears the show again %.3f s into its recording, at %.3f s of the show "
                  "(%.3f s after the first server's last sound); %zu tone switches at their simulated samples\n",
                  seconds(r0), seconds(at), seconds(at - died), again.tones);
      if (again.cut) return fail("the restarted server's recording ends at %.3f s of the show", seconds(again.end));
      if (seconds(r0) > within) return fail("the restarted server heard the show only after %.3f s", seconds(r0));
      break;
    }
    if (!restarted_found) return fail("the restarted server's sound is no stretch of the simulated sound");
  }
  std::printf("%d device underruns\n", underruns);
  if (underruns > allowed_underruns) return fail("%.0f device underruns (at most %.0f allowed)", underruns, allowed_underruns);
  return 0;
}
