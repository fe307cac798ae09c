#include "screen/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/text_screen.h"

namespace spk {
namespace {

// The exact decimal digits of a finite non-zero magnitude, and e with value =
// 0.d1d2... x 10^e. Every double is exactly representable in at most 767 digits;
// a widened Single needs far fewer.
void exact_digits(double magnitude, std::string& digits, int& e) {
  char buf[1100];
  std::snprintf(buf, sizeof buf, "%.800e", magnitude);
  // buf: d.ddddd...e[+-]XX
  char* exp = std::strchr(buf, 'e');
  int exp10 = std::atoi(exp + 1);
  digits.clear();
  for (char* p = buf; p < exp; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  e = exp10 + 1;
}

// The value as decimal digits D times 10^k, D without trailing zeros.
struct Digits {
  std::string d;
  int k = 0;
};

constexpr size_t kExactDigits = 16;  // the digits the value is first rounded to
constexpr size_t kShownDigits = 7;   // the significant digits shown
// Beyond this many places on either side of the point the text has an exponent.
constexpr int kPlainPlaces = 7;

// Rounds the digit string half up to `n` significant digits, carrying into e.
void round_half_up(std::string& digits, size_t n, int& e) {
  bool up = digits.size() > n && digits[n] >= '5';
  digits.resize(std::min(digits.size(), n));
  if (!up) return;
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i < 0) {
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++e;
  } else {
    ++digits[i];
  }
}

Digits finite_digits(Single value) {
  std::string all;
  int e;
  exact_digits(std::fabs(static_cast<double>(value)), all, e);
  round_half_up(all, kExactDigits, e);
  while (all.size() > 1 && all.back() == '0') all.pop_back();
  Digits out{all, e - static_cast<int>(all.size())};
  // Rounded to 7 significant digits; only the 8th digit decides.
  if (out.d.size() > kShownDigits) {
    char eighth = out.d[kShownDigits];
    out.k += static_cast<int>(out.d.size() - kShownDigits);
    out.d.resize(kShownDigits);
    if (eighth >= '5') {
      while (!out.d.empty() && out.d.back() == '9') {
        out.d.pop_back();
        ++out.k;
      }
      if (out.d.empty())
        out.d = "1";
      else
        ++out.d.back();
    }
  }
  while (out.d.size() > 1 && out.d.back() == '0') {
    out.d.pop_back();
    ++out.k;
  }
  return out;
}

// The text of D times 10^k without its sign: plain where it fits, else with an exponent.
std::string digits_text(const Digits& v) {
  int n = static_cast<int>(v.d.size());
  int p = v.k + n;
  if (v.k > kPlainPlaces || v.k < -kPlainPlaces || p > kPlainPlaces) {
    std::string body = v.d.substr(0, 1);
    if (n > 1) body += "." + v.d.substr(1);
    char exp[24];
    std::snprintf(exp, sizeof exp, "E%c%02d", p - 1 < 0 ? '-' : '+', std::abs(p - 1));
    return body + exp;
  }
  if (p >= n) return v.d + std::string(static_cast<size_t>(p - n), '0');
  if (p > 0) return v.d.substr(0, static_cast<size_t>(p)) + "." + v.d.substr(static_cast<size_t>(p));
  return "." + std::string(static_cast<size_t>(-p), '0') + v.d;
}

}  // namespace

std::string format_single(Single value) {
  bool negative = std::signbit(value) && value != 0;
  Digits v;
  if (value == 0) {
    v.d = "0";
  } else if (std::isinf(value)) {
    v = {"1#INF", -4};
  } else if (std::isnan(value)) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr uint32_t kIndefinite = 0xFFC00000u;  // the quiet NaN of an invalid operation
    v = {bits == kIndefinite ? "1#IND" : "1#NAN", -4};
    negative = (bits >> 31) != 0;
  } else {
    v = finite_digits(value);
  }
  return (negative ? "-" : " ") + digits_text(v);
}

void print_number(Context& ctx, Single value, const Where& where) {
  ctx.enter(where);
  print_item(ctx, format_single(value) + " ");
}

}  // namespace spk
