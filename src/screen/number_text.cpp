#include "screen/number_text.h"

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

}  // namespace

std::string format_single(Single value) {
  bool negative = std::signbit(value) && value != 0;
  std::string sign = negative ? "-" : " ";
  std::string d;  // digit string D
  int k = 0;
  if (value == 0) {
    d = "0";
  } else if (std::isinf(value) || std::isnan(value)) {
    if (std::isinf(value)) {
      d = "1#INF";
    } else {
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      d = bits == 0xFFC00000u ? "1#IND" : "1#NAN";
      negative = (bits >> 31) != 0;
      sign = negative ? "-" : " ";
    }
    k = -4;
  } else {
    std::string all;
    int e;
    exact_digits(std::fabs(static_cast<double>(value)), all, e);
    // Round half up to 16 significant digits.
    std::string sixteen = all.substr(0, 16);
    if (all.size() > 16 && all[16] >= '5') {
      int i = 15;
      while (i >= 0 && sixteen[i] == '9') sixteen[i--] = '0';
      if (i < 0) {
        sixteen.insert(sixteen.begin(), '1');
        sixteen.pop_back();
        ++e;
      } else {
        ++sixteen[i];
      }
    }
    while (sixteen.size() > 1 && sixteen.back() == '0') sixteen.pop_back();
    d = sixteen;
    k = e - static_cast<int>(d.size());
    // Round to 7 significant digits; only the 8th digit decides.
    if (d.size() > 7) {
      char eighth = d[7];
      k += static_cast<int>(d.size()) - 7;
      d.resize(7);
      if (eighth >= '5') {
        while (!d.empty() && d.back() == '9') {
          d.pop_back();
          ++k;
        }
        if (d.empty())
          d = "1";
        else
          ++d.back();
      }
    }
  }
  // Trailing zeros of D again (never in the texts of infinities and NaNs).
  if (d.find('#') == std::string::npos) {
    while (d.size() > 1 && d.back() == '0') {
      d.pop_back();
      ++k;
    }
  }
  int n = static_cast<int>(d.size());
  int p = k + n;
  std::string body;
  if (k > 7 || k < -7 || p > 7) {
    body = d.substr(0, 1);
    if (n > 1) body += "." + d.substr(1);
    int x = std::abs(p - 1);
    char exp[24];
    std::snprintf(exp, sizeof exp, "E%c%02d", p - 1 < 0 ? '-' : '+', x);
    body += exp;
  } else if (p >= n) {
    body = d + std::string(static_cast<size_t>(p - n), '0');
  } else if (p > 0) {
    body = d.substr(0, static_cast<size_t>(p)) + "." + d.substr(static_cast<size_t>(p));
  } else {
    body = "." + std::string(static_cast<size_t>(-p), '0') + d;
  }
  return sign + body;
}

void print_number(Context& ctx, Single value, const Where& where) {
  ctx.enter(where);
  print_item(ctx, format_single(value) + " ");
}

}  // namespace spk
