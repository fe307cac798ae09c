/*
 * Turns the cell memory into text and adds it to the trace, stamped with the machine's virtual
 * time. present() compares the cells with the last recorded copy and calls render() only when they
 * differ.
 */
#include "platform/sim/sim_display.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/cp437.h"

namespace spk {

std::string SimDisplay::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= width_; ++c) cp437::append_utf8(s, cell(row, c).glyph);
  return s;
}

std::string SimDisplay::row_bytes(int row) const {
  std::string s;
  // One raw glyph code per cell, so the length equals the width; in row_text a glyph can take
  // several bytes.
  for (int c = 1; c <= width_; ++c) s += static_cast<char>(cell(row, c).glyph);
  return s;
}

std::string SimDisplay::render() const {
  std::string out;
  for (int r = 1; r <= height_; ++r) {
    out += '|';
    out += row_text(r);
    out += "| ";
    int c = 1;
    bool first = true;
    while (c <= width_) {
      uint8_t a = cell(r, c).attribute;
      int n = 0;
      // Measures a run of equal attributes: ten cells of 07 and then seventy of 70 print as
      // "07*10,70*70".
      while (c <= width_ && cell(r, c).attribute == a) { ++c; ++n; }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s%02X*%d", first ? "" : ",", a, n);
      out += buf;
      first = false;
    }
    if (r < height_) out += '\n';
  }
  return out;
}

void SimDisplay::present() {
  // Called at every wait: the cells compare as one block of bytes, not one by one.
  static_assert(std::is_trivially_copyable_v<Cell> && sizeof(Cell) == 2 && sizeof(last_) == sizeof(cells_),
                "cells compare as bytes");
  // Without `recorded_`, a first frame equal to the zeroed `last_` would go unrecorded.
  if (recorded_ && std::memcmp(last_.data(), cells_.data(), sizeof last_) == 0) return;
  last_ = cells_;
  recorded_ = true;
  trace_.add(machine_.now_cycles(), "frame\n" + render());
}

void SimDisplay::ring_bell() {
  Display::ring_bell();
  trace_.add(machine_.now_cycles(), "bell");
}

}  // namespace spk
