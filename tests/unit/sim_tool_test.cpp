// The simulator as its users run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& args, int* status = nullptr) {
  std::string cmd = std::string(SPK_SIM_TOOL) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int s = pclose(p);
  if (status) *status = WEXITSTATUS(s);
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

TEST(SimTool, NumberTexts) {
  EXPECT_EQ(run("--number 3f800000 4b3c614e 7f800000"), " 1\n 1.234568E+07\n 1.#INF\n");
}

TEST(SimTool, FanfareTwoIsSixtyTwoSeventhPeriodNotes) {
  int status;
  auto out = lines(run("--music \"l64 t250 cf+cf+cf+cf+cf+ o0 cdcdefcfeg o5 cccbgea+c+c+e- o6 cbcgdf+d+ "
                       "o1 c+e-g+adecfg o2 a+a+c+e-dfgbgbade-cdf\"", &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(out.size(), 62u);
  for (const auto& l : out) EXPECT_EQ(l.rfind("entry 1 7 ", 0), 0u) << l;
  EXPECT_EQ(out[0], "entry 1 7 1139");  // C of octave 4 at 1047 Hz
}

TEST(SimTool, MusicErrors) {
  EXPECT_EQ(run("--music c \"t120,c\" d"), "entry 1 262 1139\nentry 0 37 18\nerror 5\n");
}

TEST(SimTool, EveryPathRunsToItsEnd) {
  for (std::string answers : {"--answer n", "--answer j --answer j", "--answer j --answer n"}) {
    int status;
    auto out = lines(run(answers + " --trace", &status));
    EXPECT_EQ(status, 0) << answers;
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find(" exit 0"), std::string::npos) << answers;
    size_t tones = 0;
    for (const auto& l : out)
      if (l.find(" tone ") != std::string::npos) ++tones;
    EXPECT_GT(tones, 700u) << answers;
  }
}

TEST(SimTool, NoAnswerLeftIsAnErrorNotAHang) {
  int status;
  std::string out = run("--answer x", &status);
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("no answer is left"), std::string::npos);
}

TEST(SimTool, BadOptions) {
  int status;
  run("--bogus", &status);
  EXPECT_EQ(status, 2);
  run("--time 25:00:00", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(run("--help").find("--keys FILE"), std::string::npos);
}

}  // namespace
