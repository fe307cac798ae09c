// The simulator as its users run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "measure/alias_measure.h"

namespace {

// Runs the tool with the arguments, after the shell commands of `setup` (limits, traps).
std::string run_after(const std::string& setup, const std::string& args, int* status = nullptr) {
  std::string cmd = setup + "exec " + SPK_SIM_TOOL + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int s = pclose(p);
  if (status) *status = WEXITSTATUS(s);
  return out;
}

std::string run(const std::string& args, int* status = nullptr) { return run_after("", args, status); }

// A file of this test process's own: the machine's temporary directory is shared with
// every other run of these tests.
std::string temp_path(const std::string& name) {
  return testing::TempDir() + "/sim_tool_" + std::to_string(getpid()) + "_" + name;
}

// A final newline gives no extra empty element, so size() is the number of lines printed, and
// empty output gives an empty vector.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

TEST(SimTool, NumberTexts) {
  // Each argument is the bit pattern of a 32-bit float in hex: 3f800000 is 1, 7f800000 is
  // infinity, and 4b3c614e is 12345678, which seven digits round to 1.234568E+07.
  EXPECT_EQ(run("--number 3f800000 4b3c614e 7f800000"), " 1\n 1.234568E+07\n 1.#INF\n");
}

TEST(SimTool, FanfareTwoIsSixtyTwoSeventhPeriodNotes) {
  int status;
  auto out = lines(run("--music \"l64 t250 cf+cf+cf+cf+cf+ o0 cdcdefcfeg o5 cccbgea+c+c+e- o6 cbcgdf+d+ "
                       "o1 c+e-g+adecfg o2 a+a+c+e-dfgbgbade-cdf\"", &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(out.size(), 62u);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  for (const auto& l : out) EXPECT_EQ(l.rfind("entry 1 7 ", 0), 0u) << l;
  // The string names no octave before its first note, so this also pins the starting octave.
  // 1193180 / 1047 is 1139.6, cut to 1139.
  EXPECT_EQ(out[0], "entry 1 7 1139");  // C of octave 4 at 1047 Hz
}

TEST(SimTool, MusicErrors) {
  // What was queued before the bad string is still printed, and nothing follows the error line, so
  // the last string adds no entry.
  EXPECT_EQ(run("--music c \"t120,c\" d"), "entry 1 262 1139\nentry 0 37 18\nerror 5\n");
}

TEST(SimTool, EveryPathRunsToItsEnd) {
  for (std::string answers : {"--answer n", "--answer j --answer j", "--answer j --answer n"}) {
    int status;
    auto out = lines(run(answers + " --trace", &status));
    EXPECT_EQ(status, 0) << answers;
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find(" exit 0"), std::string::npos) << answers;
    // A clean exit alone could hide a show that was cut short, so the trace must also hold a good
    // number of tones.
    size_t tones = 0;
    for (const auto& l : out)
      if (l.find(" tone ") != std::string::npos) ++tones;
    EXPECT_GT(tones, 700u) << answers;
  }
}

// The x uses up the only answer without settling the question. The run must then stop with status
// 3, apart from the 2 of a bad option, instead of waiting for input that cannot come.
TEST(SimTool, NoAnswerLeftIsAnErrorNotAHang) {
  int status;
  std::string out = run("--answer x", &status);
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("no answer is left"), std::string::npos);
}

TEST(SimTool, BadOptionsAreOneLineErrors) {
  struct { const char* args; const char* names; } cases[] = {
      {"--bogus", "'--bogus'"},
      {"--time 25:00:00", "'25:00:00'"},
      {"--time 12:00:00x", "'12:00:00x'"},
      {"--time 12:00", "'12:00'"},
      {"--number 3f800000 zz", "'zz'"},
      {"--number 123456789", "'123456789'"},
      {"--answer", "--answer needs a value"},
      {"--keys", "--keys needs a value"},
      {"--rate 100 --tone 440 1", "'100'"},
      {"--rate 48k --tone 440 1", "'48k'"},
      {"--tone 440", "pairs of HZ TICKS"},
      {"--tone 440 x", "'x'"},
      {"--tone nan 1", "'nan' is not a number"},
      {"--tone 1193180 1", "'1193180' is out of range"},
      {"--tone 440 -inf", "'-inf' is out of range"},
  };
  for (const auto& c : cases) {
    int status;
    auto out = lines(run(c.args, &status));
    EXPECT_EQ(status, 2) << c.args;
    ASSERT_EQ(out.size(), 1u) << c.args;
    EXPECT_NE(out[0].find(c.names), std::string::npos) << out[0];
  }
  EXPECT_NE(run("--help").find("--keys FILE"), std::string::npos);
}

std::string key_file(const std::string& name, const std::string& text) {
  std::string path = temp_path(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return path;
}

TEST(SimTool, KeyFileWithCodesAndComments) {
  // n by its code with a comment after it, Enter, each going up again, and the report's
  // key: the declined path, which needs no second answer, runs to its end.
  std::string path = key_file("declined.keys", "# the declined path\n0.5 #110  # n\n0.55 Release #110 # n up\n\n"
                                               "  0.6 Enter\n0.65 Release Enter\n0.7 Release # no key named\n"
                                               "@119318000 Space\n");
  int status;
  auto out = lines(run("--keys " + path, &status));
  std::remove(path.c_str());
  EXPECT_EQ(status, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "119318000 exit 0");
}

TEST(SimTool, BadKeyFileLineIsNamed) {
  struct { const char* line; const char* says; } cases[] = {
      {"-5 j", "'-5' is not a time"},
      {"nan j", "'nan' is not a time"},
      {"1e300 j", "'1e300' is not a time"},
      {"90000 j", "'90000' is later than a day"},
      {"abc x", "'abc' is not a time"},
      {"@x x", "'@x' is not @<cycles>"},
      {"@99999999999999999999 j", "is not @<cycles>"},
      {"1.5", "a key must follow the time"},
      {"1 j k", "unexpected 'k' after the key"},
      {"1 #0", "unknown key '#0'"},
      {"1 #256", "unknown key '#256'"},
      {"1 #abc", "unknown key '#abc'"},
      {"1 #99999999999", "unknown key '#99999999999'"},
      {"1 Bogus", "unknown key 'Bogus'"},
      {"1 text:", "text: needs the characters"},
      {"1 Release Bogus", "unknown key 'Release Bogus'"},
      {"1 Release Shift x", "unexpected 'x' after the key"},
  };
  for (const auto& c : cases) {
    std::string path = key_file("bad.keys", std::string("0 j\n# fine so far\n") + c.line + "\n1 n\n");
    int status;
    auto out = lines(run("--keys " + path, &status));
    std::remove(path.c_str());
    EXPECT_EQ(status, 2) << c.line;
    ASSERT_EQ(out.size(), 1u) << c.line;
    EXPECT_EQ(out[0].rfind("speakertest-sim: " + path + ":3: ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(c.says), std::string::npos) << out[0];
  }
}

// A key script or redirected input that is not a readable file of bounded size is one
// line on standard error and exit status 2, before anything runs.
TEST(SimTool, UnreadableAndEndlessInputsAreOneLineErrors) {
  const std::string dir = testing::TempDir();
  struct { std::string args, says; } cases[] = {
      {"--keys " + dir, "cannot read " + dir},
      {"--stdin " + dir, "cannot read " + dir},
      {"--keys " + dir + "/no-such.keys", "cannot read " + dir + "/no-such.keys"},
      {"--keys /dev/zero", "/dev/zero holds more than the 16 MiB"},
      {"--answer n --stdin /dev/zero", "/dev/zero holds more than the 16 MiB"},
  };
  for (const auto& c : cases) {
    int status;
    auto out = lines(run(c.args, &status));
    EXPECT_EQ(status, 2) << c.args;
    ASSERT_EQ(out.size(), 1u) << c.args;
    EXPECT_NE(out[0].find(c.says), std::string::npos) << out[0];
  }
}

// A bad line of megabytes is named by its first 80 bytes, not repeated whole.
TEST(SimTool, BadKeyFileLineIsQuotedShort) {
  const std::string tail(10 << 20, 'x');
  struct { std::string line, says; } cases[] = {
      {"1 j " + tail, "unexpected '" + tail.substr(0, 80) + "'"},
      {"1 " + tail, "unknown key '" + tail.substr(0, 80) + "'"},
      {tail + " j", "'" + tail.substr(0, 80) + "'"},
  };
  for (const auto& c : cases) {
    std::string path = key_file("long.keys", "0 j\n" + c.line + "\n");
    int status;
    std::string out = run("--keys " + path, &status);
    std::remove(path.c_str());
    EXPECT_EQ(status, 2);
    EXPECT_LT(out.size(), 400u);
    EXPECT_NE(out.find(c.says), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(out.find(tail.substr(0, 81)), std::string::npos);
  }
}

// A WAV file that cannot be written whole is not left behind; a device is left alone.
TEST(SimTool, FailedWavLeavesNoFile) {
  const std::string dir = testing::TempDir();
  const std::string big = temp_path("too_big.wav");
  const std::string tone = " --tone 1000 72";
  struct { std::string prefix, path, args; bool remains; } cases[] = {
      // Files of at most 1 KiB, so the 4 s of sound fail half-written (EFBIG, not SIGXFSZ).
      {"ulimit -f 1; trap '' XFSZ; ", big, tone, false},
      {"", dir + "/no-such-dir/x.wav", tone, false},
      {"", "/dev/full", tone, true},
  };
  for (const auto& c : cases) {
    int status;
    std::string out = run_after(c.prefix, "--wav " + c.path + c.args, &status);
    EXPECT_EQ(status, 2) << c.path;
    EXPECT_EQ(out, "speakertest-sim: cannot write " + c.path + "\n");
    struct stat st;
    EXPECT_EQ(::stat(c.path.c_str(), &st) == 0, c.remains) << c.path;
  }
}

// A pause inside a melody's wait: the wait asks again after the release, so a not-busy
// moment that passed while the program was held does not end it.
TEST(SimTool, PauseInAMelodyEndsItsWaitOnlyAfterTheRelease) {
  const std::string fixtures = SPK_UNIT_FIXTURES;
  int status;
  auto out = lines(run("--keys " + fixtures + "/pause_before_countdown.keys --trace", &status));
  EXPECT_EQ(status, 0);
  // The countdown's first frame: row 8 of the frame's 25 rows is " 3".
  std::string count_frame;
  for (size_t i = 0; i + 8 < out.size() && count_frame.empty(); ++i)
    if (out[i].find(" frame") != std::string::npos && out[i + 8].rfind("| 3 ", 0) == 0) count_frame = out[i];
  EXPECT_EQ(count_frame, "139838680 frame");

  out = lines(run("--keys " + fixtures + "/pause_before_count.keys --trace", &status));
  EXPECT_EQ(status, 0);
  std::vector<std::string> clock_on;
  for (const auto& l : out)
    if (l.find(" clock on") != std::string::npos) clock_on.push_back(l);
  ASSERT_FALSE(clock_on.empty());
  EXPECT_EQ(clock_on.back(), "130057432 clock on");
}

// A mono WAV file as its header says and its samples (-1 to 1).
struct WavFile {
  // The zeros stay when read_wav does not recognise the header, so a missing or broken file fails
  // the callers' format checks.
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<float> samples;
};

// Reads a little-endian number from its highest byte down: 80 BB 00 00 gives 0xBB80, 48000. The
// unsigned char cast keeps bytes from 0x80 up from being sign-extended into the higher bits.
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

WavFile parse_wav(const std::string& b) {
  WavFile w;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  EXPECT_EQ(le(b, 4, 4), b.size() - 8) << "RIFF size";
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string tag = b.substr(at, 4);
    size_t size = le(b, at + 4, 4), body = at + 8;
    if (tag == "fmt ") {
      w.format = static_cast<uint16_t>(le(b, body, 2));
      w.channels = static_cast<uint16_t>(le(b, body + 2, 2));
      w.rate = le(b, body + 4, 4);
      w.bits = static_cast<uint16_t>(le(b, body + 14, 2));
      EXPECT_EQ(le(b, body + 8, 4), w.rate * w.channels * w.bits / 8) << "bytes a second";
    } else if (tag == "data") {
      EXPECT_EQ(body + size, b.size()) << "data runs to the end";
      for (size_t i = body; i + w.bits / 8 <= body + size; i += w.bits / 8) {
        if (w.bits == 32) {
          uint32_t bits = le(b, i, 4);
          float f;
          std::memcpy(&f, &bits, 4);
          w.samples.push_back(f);
        } else {
          w.samples.push_back(static_cast<int16_t>(le(b, i, 2)) / 32767.0f);
        }
      }
    }
    at = body + size + (size & 1);
  }
  return w;
}

WavFile read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return parse_wav(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST(SimTool, WavIsFloat32AtTheDevicesRateAndMeasuresAsTheSynthesiser) {
  const std::string path = temp_path("sim_tone.wav");
  struct Case {
    int hz;
    uint16_t divisor;
  };
  for (Case c : {Case{4992, 239}, Case{1000, 1193}, Case{100, 11931}, Case{37, 32248}}) {
    int status;
    run("--wav " + path + " --tone " + std::to_string(c.hz) + " 120", &status);
    ASSERT_EQ(status, 0);
    WavFile w = read_wav(path);
    EXPECT_EQ(w.format, 3);  // IEEE float
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 32);
    EXPECT_EQ(w.rate, 48000u);
    // 120 ticks of 33 periods sound 6.8 s.
    ASSERT_GT(w.samples.size(), 48000 + spk::measure::kAnalysisLength) << c.hz;
    double file = spk::measure::alias_db(w.samples.data() + 48000, 48000, 1193180.0 / c.divisor);
    double harness = spk::measure::synthesiser_alias_db(c.divisor, 48000);
    EXPECT_LT(file, -147.0) << c.hz;
    EXPECT_NEAR(file, harness, 1.0) << c.hz;
  }
  std::remove(path.c_str());
}

TEST(SimTool, WavSixteenBitAndAnotherRate) {
  const std::string path = temp_path("sim_tone16.wav");
  int status;
  run("--wav " + path + " --wav-16 --rate 44100 --tone 1000 20", &status);
  ASSERT_EQ(status, 0);
  WavFile w = read_wav(path);
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 44100u);
  // 20 ticks (660 periods, 1.133 s) and the tenth of a second after the show's end.
  EXPECT_NEAR(static_cast<double>(w.samples.size()) / 44100, 660 * 2048 / 1193180.0 + 0.1, 0.01);
  float peak = 0;
  for (float v : w.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.25f, 0.05f);  // -12 dBFS and the step's overshoot
  std::remove(path.c_str());
}

// The file is written as it is rendered, its header first: into a pipe too, with the
// length the header gives. A file that cannot be created is an error.
TEST(SimTool, WavIntoAPipeAndWhereNoFileCanBe) {
  int status;
  std::string piped = run("--wav /dev/stdout --wav-16 --tone 1000 20", &status);
  ASSERT_EQ(status, 0);
  WavFile w = parse_wav(piped);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.samples.size() * 2 + 44, piped.size());
  EXPECT_NEAR(static_cast<double>(w.samples.size()) / 48000, 660 * 2048 / 1193180.0 + 0.1, 0.01);
  std::string out = run("--wav /nonexistent-directory/x.wav --tone 1000 2", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("cannot write /nonexistent-directory/x.wav"), std::string::npos) << out;
}

// --volume scales the rendered sound sample for sample; 0 is silence, above 100 refused.
TEST(SimTool, WavAtAVolumeIsTheFullSoundScaled) {
  const std::string path = temp_path("sim_volume.wav");
  int status;
  run("--wav " + path + " --tone 1000 20", &status);
  ASSERT_EQ(status, 0);
  WavFile full = read_wav(path);
  for (auto [percent, gain] : {std::pair{50, 0.5f}, std::pair{25, 0.25f}, std::pair{0, 0.0f}}) {
    run("--wav " + path + " --volume " + std::to_string(percent) + " --tone 1000 20", &status);
    ASSERT_EQ(status, 0);
    WavFile scaled = read_wav(path);
    ASSERT_EQ(scaled.samples.size(), full.samples.size()) << percent;
    size_t differing = 0;
    for (size_t i = 0; i < full.samples.size(); ++i)
      if (std::fabs(scaled.samples[i] - full.samples[i] * gain) > 1e-7f) ++differing;
    EXPECT_EQ(differing, 0u) << percent;
  }
  std::string out = run("--wav " + path + " --volume 101 --tone 1000 2", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("--volume: '101'"), std::string::npos) << out;
  std::remove(path.c_str());
}

}  // namespace
