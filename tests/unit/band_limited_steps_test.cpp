// The band-limited step: its shape, how exactly the table reproduces it, and how steps
// add up into samples.
#include "synth/band_limited_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/step_table.h"

namespace spk {
namespace {

constexpr uint64_t kU = BandLimitedSteps::kUnitsPerSample;

// The low-pass the steps are made of: a sinc cut at 0.425 of the sample rate under a
// Kaiser window of beta 15 spanning 64 samples, normalised to unit area.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 200 && term > 1e-20 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}
double kernel(double x) {
  if (std::fabs(x) >= 32) return 0;
  double u = 0.85 * x, r = x / 32;
  double sinc = u == 0 ? 1 : std::sin(M_PI * u) / (M_PI * u);
  return 0.85 * sinc * bessel_i0(15 * std::sqrt(1 - r * r)) / bessel_i0(15);
}
// Simpson's rule over 64 pieces.
double area(double a, double b) {
  const int n = 64;
  double h = (b - a) / n, sum = kernel(a) + kernel(b);
  for (int i = 1; i < n; ++i) sum += kernel(a + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}
// The step response at the given increasing offsets, by integrating the kernel.
std::vector<double> reference_steps(const std::vector<double>& xs) {
  double total = 0;
  for (int i = -32; i < 32; ++i) total += area(i, i + 1);
  std::vector<double> out;
  double x = -32, sum = 0;
  for (double to : xs) {
    sum += area(x, to);
    x = to;
    out.push_back(sum / total);
  }
  return out;
}

TEST(BandLimitedSteps, StepShape) {
  EXPECT_EQ(BandLimitedSteps::step(-32.0), 0.0);
  EXPECT_EQ(BandLimitedSteps::step(-40.0), 0.0);
  EXPECT_EQ(BandLimitedSteps::step(32.0), 1.0);
  EXPECT_NEAR(BandLimitedSteps::step(0.0), 0.5, 1e-12);
  // The low-pass kernel is even, so the step is odd about its middle; it rises through
  // its middle, overshoots once (the sinc's first lobe) and settles.
  for (double x : {0.1, 0.37, 1.0, 2.5, 7.77, 20.0, 31.5}) EXPECT_NEAR(BandLimitedSteps::step(x) + BandLimitedSteps::step(-x), 1.0, 1e-12) << x;
  EXPECT_GT(BandLimitedSteps::step(0.5), 0.75);
  EXPECT_GT(BandLimitedSteps::step(1.5), 1.0);
}

TEST(BandLimitedSteps, TableMatchesTheIntegratedKernel) {
  // A dense grid of offsets, none on a table phase: the interpolation's error stays below
  // a third of what float32 output resolves at full scale (2^-24, about 6e-8).
  std::vector<double> xs;
  for (int i = 0; i < 64 * 97; ++i) xs.push_back(-32.0 + (i + 0.5) / 97.0);
  auto want = reference_steps(xs);
  double worst = 0;
  for (size_t i = 0; i < xs.size(); ++i) worst = std::max(worst, std::fabs(BandLimitedSteps::step(xs[i]) - want[i]));
  EXPECT_LT(worst, 2e-8);
}

// The table compiled in is the one its design computes, to the bit: a stale generated
// table or a value that did not survive being written out and read back shows here.
TEST(BandLimitedSteps, CompiledTableIsTheComputedOne) {
  const StepTable computed = design_step_table();
  EXPECT_EQ(std::memcmp(&computed, &step_table(), sizeof computed), 0);
}

TEST(BandLimitedSteps, StepsLandAtTheirFractionOfASample) {
  BandLimitedSteps steps;
  // +0.5 at 100.25 samples, -0.25 at 140.75.
  steps.add_step(100 * kU + kU / 4, 0.5);
  steps.add_step(140 * kU + 3 * kU / 4, -0.25);
  std::vector<double> y;
  for (int i = 0; i < 260; ++i) y.push_back(steps.next());
  // The step response at every quarter sample from -32 to 32.
  std::vector<double> quarters;
  for (int j = 1; j <= 256; ++j) quarters.push_back(-32 + j / 4.0);
  auto r = reference_steps(quarters);
  auto at = [&](double x) { return x <= -32 ? 0.0 : x >= 32 ? 1.0 : r[static_cast<size_t>((x + 32) * 4) - 1]; };
  for (int n = 0; n < 260; ++n) {
    double want = 0.5 * at(n - 100.25) - 0.25 * at(n - 140.75);
    ASSERT_NEAR(y[static_cast<size_t>(n)], want, 1e-9) << n;
  }
  // Settled: exactly the sum of the steps.
  EXPECT_EQ(y[200], 0.25);
  EXPECT_EQ(steps.position(), 260u);
}

TEST(BandLimitedSteps, LateStepChangesOnlySamplesNotYetRendered) {
  BandLimitedSteps late, whole;
  whole.add_step(50 * kU, 1.0);
  for (int i = 0; i < 40; ++i) late.next(), whole.next();
  late.add_step(50 * kU, 1.0);  // its first samples are past
  for (int n = 40; n < 120; ++n) ASSERT_EQ(late.next(), whole.next()) << n;
}

}  // namespace
}  // namespace spk
