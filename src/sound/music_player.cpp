#include "sound/music_player.h"

#include <algorithm>

#include "core/break_poll.h"
#include "core/error_codes.h"
#include "sound/tone_output.h"

namespace spk {
namespace {

constexpr int kEnd = -1;
constexpr int kSemitones = 12;       // in an octave, C = 1 to B = 12
constexpr int kHighestOctave = 6;
constexpr int kHighestNote = (kHighestOctave + 1) * kSemitones;  // N84, B of octave 6
constexpr int kShortestLength = 64;  // a sixty-fourth note
constexpr int kSlowestTempo = 32;    // quarter notes a minute
constexpr int kOctave6[kSemitones] = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

[[noreturn]] void illegal() { raise_error(err::kIllegalCall); }

class MusicReader {
 public:
  explicit MusicReader(std::string_view text) : text_(text) {}

  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

  // The next character, blanks and tabs skipped, lower case as upper case.
  int next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ >= text_.size()) {
      // Keeps put_back at the end of the text from stepping back onto the last character and
      // reading it twice.
      last_ = pos_;
      return kEnd;
    }
    last_ = pos_;
    return upper(static_cast<uint8_t>(text_[pos_++]));
  }
  void put_back() { pos_ = last_; }
  int peek() {
    int c = next();
    put_back();
    return c;
  }

  static int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t last_ = 0;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr int kMostDigits = 5;

// Up to 5 digits into a 16-bit value; a fifth digit must end the string.
uint16_t read_digits(MusicReader& r) {
  uint16_t value = 0;
  int count = 0;
  while (count < kMostDigits) {
    int c = r.next();
    if (!is_digit(c)) {
      r.put_back();
      return value;
    }
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
    ++count;
  }
  if (r.peek() != kEnd) illegal();
  return value;
}

// What ends a number: "," is put back, ";" consumed, anything else put back.
void read_terminator(MusicReader& r) {
  int c = r.next();
  if (c != ';') r.put_back();
}

// The number after N, O, L, T or P.
uint16_t read_number(MusicReader& r, int command) {
  int c = r.next();
  if (c == kEnd || (c >= 'A' && c <= 'Z')) {
    r.put_back();
    // 1 is below the lowest tempo command() accepts, so a T without a number still ends in an
    // illegal call.
    if (command == 'T') return 1;
    illegal();
  }
  r.put_back();
  bool negate = false, sign = false;
  while (true) {
    c = r.next();
    if (c == '+' || c == '-') {
      if (c == '-') negate = !negate;
      sign = true;
      continue;
    }
    if (c == '=') illegal();  // variable references are not offered
    if (c == kEnd && sign) illegal();
    r.put_back();
    break;
  }
  uint16_t value = read_digits(r);
  // Signs may repeat, and each minus flips the sign. The wrapped value is later cut to its low
  // byte: t-1 gives 65535 and so tempo 255, while o-1 gives 255 and is refused.
  if (negate) value = static_cast<uint16_t>(-value);
  read_terminator(r);
  return value;
}

// An optional note length: digits, without signs; 0 or none is the default length.
int read_length(MusicReader& r, const MusicState& m) {
  if (!is_digit(r.peek())) return m.default_length;
  uint16_t value = read_digits(r);
  read_terminator(r);
  int len = value & 0xFF;
  if (len > kShortestLength) illegal();
  return len == 0 ? m.default_length : len;
}

// Each dot adds half of what the one before added, rounded down: 200 units become 300 with one dot
// and 350 with two.
unsigned apply_dots(MusicReader& r, unsigned u) {
  unsigned add = u;
  while (r.peek() == '.') {
    r.next();
    add /= 2;
    u += add;
  }
  return u;
}

// A whole note lasts this many duration units divided by the tempo; a note or rest of
// any length and tempo lasts at least and at most these.
constexpr unsigned kWholeNoteUnitsAtTempo1 = 96000;
constexpr unsigned kMostUnits = 3000;
constexpr unsigned kFewestUnits = 5;

unsigned base_units(const MusicState& m, int len) {
  unsigned u = kWholeNoteUnitsAtTempo1 / (static_cast<unsigned>(m.tempo) * static_cast<unsigned>(len));
  return std::clamp(u, kFewestUnits, kMostUnits);
}

class Player {
 public:
  Player(Context& ctx, std::string_view text) : ctx_(ctx), r_(text) {}

  void run() {
    while (true) {
      size_t start = r_.position();
      int c = r_.next();
      if (c == kEnd) break;
      c = MusicReader::upper(c & 0x7F);
      if (!command(c)) {
        // The queue is full: let the clock play it down, then read the command again.
        poll_break(ctx_);
        start_sound(ctx_);
        ctx_.machine.wait_until([&] { return !ctx_.sound.queue.full() || break_poll_due(ctx_); });
        // Only notes and rests report a full queue, so no setting is applied twice by the second
        // reading.
        r_.seek(start);
      }
    }
    poll_break(ctx_);
    if (queued_in_call_) start_sound(ctx_);
    wait_for_sound(ctx_);
  }

 private:
  // Carries out one command; false when its entry did not fit into the queue.
  bool command(int c) {
    MusicState& m = ctx_.music;
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        int k = semitone(c);
        int len = read_length(r_, m);
        unsigned u = apply_dots(r_, base_units(m, len));
        return note(note_frequency(m.octave, k), u);
      }
      case 'N': {
        int n = read_number(r_, c) & 0xFF;
        if (n > kHighestNote) illegal();
        int len = read_length(r_, m);
        unsigned u = apply_dots(r_, base_units(m, len));
        if (n == 0) return rest(u);
        return note(note_frequency((n - 1) / kSemitones, (n - 1) % kSemitones + 1), u);
      }
      case 'O': {
        int o = read_number(r_, c) & 0xFF;
        if (o > kHighestOctave) illegal();
        m.octave = static_cast<uint8_t>(o);
        return true;
      }
      case '<':
        if (m.octave > 0) --m.octave;
        return true;
      case '>':
        if (m.octave < kHighestOctave) ++m.octave;
        return true;
      case 'L': {
        int len = read_number(r_, c) & 0xFF;
        if (len < 1 || len > kShortestLength) illegal();
        m.default_length = static_cast<uint8_t>(len);
        return true;
      }
      case 'T': {
        int t = read_number(r_, c) & 0xFF;
        if (t < kSlowestTempo) illegal();
        m.tempo = static_cast<uint8_t>(t);
        return true;
      }
      case 'P': {
        int len = read_number(r_, c) & 0xFF;
        if (len > kShortestLength) illegal();
        if (len == 0) {
          apply_dots(r_, 0);
          return true;
        }
        return rest(apply_dots(r_, base_units(m, len)));
      }
      case 'M': {
        int a = r_.next();
        switch (a) {
          case 'N': m.articulation = Articulation::Normal; break;
          case 'L': m.articulation = Articulation::Legato; break;
          case 'S': m.articulation = Articulation::Staccato; break;
          case 'F': ctx_.sound.wait_mode = WaitMode::Foreground; break;
          case 'B': ctx_.sound.wait_mode = WaitMode::Background; break;
          default: illegal();
        }
        return true;
      }
      default:
        illegal();  // "X" too: the program has no variables to refer to
    }
  }

  int semitone(int letter) {
    // In the tables below, 0 marks the spellings that are refused: B and E sharp, C and F flat.
    static constexpr int plain[7] = {10, 12, 1, 3, 5, 6, 8};   // A B C D E F G
    static constexpr int sharp[7] = {11, 0, 2, 4, 0, 7, 9};
    static constexpr int flat[7] = {9, 11, 0, 2, 4, 0, 7};
    int i = letter - 'A';
    int a = r_.next();
    int k;
    if (a == '#' || a == '+')
      k = sharp[i];
    else if (a == '-')
      k = flat[i];
    else {
      r_.put_back();
      k = plain[i];
    }
    if (k == 0) illegal();
    return k;
  }

  bool rest(unsigned u) {
    queued_in_call_ = true;
    // Kind 1 makes the rest count as pending sound, unlike the gap after a note, which is kind 0.
    return queue_tone(ctx_, 1, 0, static_cast<uint16_t>(u)) == QueueResult::Ok;
  }

  bool note(int frequency, unsigned u) {
    unsigned s = u, g = 0;
    switch (ctx_.music.articulation) {
      case Articulation::Legato: break;
      // 200 units split into 175 of tone and 25 of gap, or 150 and 50 for staccato. At 6 units the
      // normal gap rounds down to 0 and gets no entry.
      case Articulation::Normal: s = 7 * u / 8; g = u / 8; break;
      case Articulation::Staccato: s = 3 * u / 4; g = u / 4; break;
    }
    if (s == 0) s = 1;
    queued_in_call_ = true;
    // If the gap did not fit, run() reads the whole note again; the flag then skips the sounding
    // part so that it is not queued twice.
    if (!sounding_part_queued_) {
      QueueResult q = queue_tone(ctx_, 1, static_cast<int16_t>(frequency), static_cast<uint16_t>(s));
      if (q == QueueResult::BadFrequency) illegal();
      if (q == QueueResult::Full) return false;
      sounding_part_queued_ = true;
    }
    if (g != 0 && queue_tone(ctx_, 0, 0, static_cast<uint16_t>(g)) == QueueResult::Full) return false;
    sounding_part_queued_ = false;
    return true;
  }

  Context& ctx_;
  MusicReader r_;
  bool queued_in_call_ = false;
  bool sounding_part_queued_ = false;
};

}  // namespace

int note_frequency(int octave, int semitone) {
  int v = kOctave6[semitone - 1];
  int shift = kHighestOctave - octave;
  if (shift == 0) return v;
  return (v >> shift) + ((v >> (shift - 1)) & 1);
}

void play_music(Context& ctx, std::string_view text, const Where& where) {
  ctx.enter(where);
  Player(ctx, text).run();
}

}  // namespace spk
