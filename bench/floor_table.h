// The rows of the cost table: a figure of the program against its floor measured in the
// same run, as medians over interleaved rounds with their spread, and the ratio of each
// round's pair.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

inline std::string shown(const Spread& s, const char* format) {
  char a[64], b[64], c[64];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.low);
  std::snprintf(c, sizeof c, format, s.high);
  return std::string(a) + " (" + b + "-" + c + ")";
}

// One row: "figure | program | floor | ratio (spread) | goal", the ratio of each round's
// program figure to its floor figure. `difference` shows program - floor instead.
inline void print_row(const std::string& figure, const std::vector<double>& program, const std::vector<double>& floor,
                      const char* format, const std::string& goal, bool difference = false) {
  std::vector<double> ratios;
  for (size_t i = 0; i < program.size() && i < floor.size(); ++i)
    ratios.push_back(difference ? program[i] - floor[i] : (floor[i] > 0 ? program[i] / floor[i] : 0));
  Spread r = spread(ratios);
  char ratio[96];
  if (difference)
    std::snprintf(ratio, sizeof ratio, "%+.2f (%+.2f to %+.2f)", r.median, r.low, r.high);
  else
    std::snprintf(ratio, sizeof ratio, "%.2fx (%.2f-%.2f)", r.median, r.low, r.high);
  std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), shown(spread(program), format).c_str(),
              shown(spread(floor), format).c_str(), ratio, goal.c_str());
  std::fflush(stdout);
}

}  // namespace bench
