/*
 * Appends each event in call order and, when an echo stream is set, prints it at once in the form
 * write() uses, such as "2048 clock on".
 */
#include "platform/sim/trace.h"

namespace spk {

void Trace::add(uint64_t cycles, std::string text) {
  lines_.push_back(Line{cycles, std::move(text)});
  if (echo_) *echo_ << lines_.back().cycles << ' ' << lines_.back().text << '\n';
}

std::vector<Trace::Line> Trace::matching(const std::string& prefix) const {
  std::vector<Line> out;
  for (const auto& l : lines_)
    if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

void Trace::write(std::ostream& out) const {
  for (const auto& l : lines_) out << l.cycles << ' ' << l.text << '\n';
}

}  // namespace spk
