/*
 * Measures the energy a tone has away from its harmonics, by windowing the samples, transforming
 * them and comparing the bins outside the guard bands with the total. Two callers feed this
 * measurement: one renders the synthesiser's tone, the other builds an ideal square from cosines
 * and rounds it to float, which gives a figure to hold the first against.
 */
#include "measure/alias_measure.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "synth/square_synth.h"

namespace spk::measure {
namespace {

constexpr double kBeta = 20;
constexpr int kGuardBins = 12;  // each side of a harmonic (the window's main lobe is ~6.5 bins)

// Sums the power series of the modified Bessel function I0, whose terms are ((x/2)^k / k!)^2,
// until a term no longer matters to a double.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 300; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return sum;
}

// In-place radix-2 transform; the length must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // j counts in bit-reversed order: for n = 8 it runs 4, 2, 6 as i runs 1, 2, 3. Swapping only
  // when i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  std::vector<std::complex<double>> twiddle(n / 2);
  for (size_t k = 0; k < n / 2; ++k) twiddle[k] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
  for (size_t len = 2; len <= n; len <<= 1) {
    size_t stride = n / len;
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k], v = a[i + k + len / 2] * twiddle[k * stride];
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

template <typename T>
double alias_of(const T* x, unsigned rate, double hz) {
  const size_t n = kAnalysisLength;
  static const std::vector<double> window = [] {
    std::vector<double> w(kAnalysisLength);
    const double norm = bessel_i0(kBeta);
    for (size_t i = 0; i < kAnalysisLength; ++i) {
      double r = 2.0 * static_cast<double>(i) / static_cast<double>(kAnalysisLength - 1) - 1;
      w[i] = bessel_i0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
    }
    return w;
  }();
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<double>(x[i]) * window[i];
  fft(a);
  const double bins_per_hz = static_cast<double>(n) / rate;
  double total = 0, outside = 0;
  // The bins next to 0 stay out of both sums, so a constant offset does not count as an alias.
  for (size_t k = kGuardBins + 1; k < n / 2; ++k) {
    double e = std::norm(a[k]);
    total += e;
    // At 48 kHz a 1000 Hz tone has harmonics 5461.3 bins apart: bin 5470 lies 8.7 from the first
    // and is near, bin 5480 lies 18.7 away and counts as outside.
    double harmonic = std::round(static_cast<double>(k) / (hz * bins_per_hz));
    bool near = harmonic >= 1 && std::fabs(static_cast<double>(k) - harmonic * hz * bins_per_hz) <= kGuardBins;
    if (!near) outside += e;
  }
  return 10 * std::log10(std::max(outside, 1e-300) / total);
}

}  // namespace

double alias_db(const float* x, unsigned rate, double hz) { return alias_of(x, rate, hz); }
double alias_db(const double* x, unsigned rate, double hz) { return alias_of(x, rate, hz); }

std::vector<double> ideal_square(uint16_t d, unsigned rate, size_t n, double amplitude) {
  const uint64_t period = static_cast<uint64_t>(d) * rate;  // one period in cycles x rate
  const double duty = static_cast<double>((d + 1u) / 2u) / d;
  std::vector<double> x(n, 0.0);
  // With d = 1000 at 48 kHz the harmonics run to k = 20 (23864 Hz); the 21st would pass half the
  // rate.
  for (uint64_t k = 1; 2 * k * kTimerHz < static_cast<uint64_t>(d) * rate; ++k) {
    const double c = 4 * amplitude / (std::numbers::pi * static_cast<double>(k)) * std::sin(std::numbers::pi * static_cast<double>(k) * duty);
    // The phase of harmonic k at sample i is 2 pi k 1193180 i / period, exact in integers;
    // a rotating phasor in between, set anew every 1024 samples.
    const uint64_t step = (k * kTimerHz) % period;
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(step) / static_cast<double>(period));
    std::complex<double> z;
    for (size_t i = 0; i < n; ++i) {
      if (i % 1024 == 0) {
        uint64_t phase = static_cast<uint64_t>((static_cast<unsigned __int128>(step) * i) % period);
        z = std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(phase) / static_cast<double>(period));
      }
      x[i] += c * z.real();
      z *= turn;
    }
  }
  return x;
}

double synthesiser_alias_db(uint16_t d, unsigned rate) {
  using Kind = ToneEvent::Kind;
  // One second to skip, the analysed stretch, and a hundredth of a second to spare for the
  // rounded-down division.
  uint64_t end = (rate + kAnalysisLength) * kTimerHz / rate + kTimerHz / 100;
  auto x = render_tone_events({{Kind::SpeakerOn, 0}, {Kind::Prepare, 0}, {Kind::Divisor, 0, d}}, rate, end);
  return alias_db(x.data() + rate, rate, static_cast<double>(kTimerHz) / d);
}

double float32_floor_db(uint16_t d, unsigned rate, double amplitude) {
  auto x = ideal_square(d, rate, kAnalysisLength, amplitude);
  std::vector<float> rounded(x.begin(), x.end());
  return alias_db(rounded.data(), rate, static_cast<double>(kTimerHz) / d);
}

}  // namespace spk::measure
