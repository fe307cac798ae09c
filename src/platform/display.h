// Text-mode video memory: cells of a glyph byte and an attribute, the cursor (position,
// shape, visibility) and the bell. The services write cells; present() is where a real
// terminal draws them and where the simulated machine records a frame.
#pragma once

#include <array>
#include <cstdint>

namespace spk {

enum class CursorShape : uint8_t { Default, Underline, Insert };

struct Cell {
  uint8_t glyph = 32;
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class Display {
 public:
  static constexpr int kMaxRows = 50;
  static constexpr int kMaxColumns = 80;

  Display(int width = 80, int height = 25) : width_(width), height_(height) {}
  virtual ~Display() = default;

  int width() const { return width_; }
  int height() const { return height_; }

  // Rows and columns count from 1.
  Cell& cell(int row, int column) { return cells_[row - 1][column - 1]; }
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  void set_cursor(int row, int column) { cursor_row_ = row; cursor_column_ = column; }
  void set_cursor_visible(bool v) { cursor_visible_ = v; }
  void set_cursor_shape(CursorShape s) { cursor_shape_ = s; }

  // Switches to another text layout, which blanks every cell.
  void switch_layout(int width, int height) {
    width_ = width;
    height_ = height;
    for (auto& row : cells_) row.fill(Cell{32, 0x07});
  }

  unsigned bells() const { return bells_; }
  virtual void ring_bell() { ++bells_; }

  // Shows the cells as they are now (frames held before are dropped).
  virtual void present() {}
  // Whether present() would show anything that is not shown yet.
  virtual bool has_changes() const { return false; }
  // Keeps the cells as they are now as a frame for present_held() to show later (the
  // real machine shows a frame when its sound is heard, while the script goes on); true
  // when one was kept. A display that keeps none shows the cells at once.
  virtual bool hold() {
    present();
    return false;
  }
  // Shows the oldest frame held.
  virtual void present_held() {}

 protected:
  int width_;
  int height_;
  std::array<std::array<Cell, kMaxColumns>, kMaxRows> cells_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::Default;
  unsigned bells_ = 0;
};

}  // namespace spk
