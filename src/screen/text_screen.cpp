/*
 * Turns printed bytes into cell writes, cursor moves or console output. put_char picks the route
 * from the redirection flags and the echo settings; display_route handles control codes and
 * glyphs, while redirected_route passes bytes on and counts a column. The shared state is
 * ctx.screen, which init_screen must fill first; first_use later applies the display changes it
 * put off. Rows and columns count from 1, and a column of width + 1 means that the next glyph
 * wraps.
 */
#include "screen/text_screen.h"

#include <algorithm>
#include <string>

#include "core/error_codes.h"
#include "screen/printer_echo.h"

namespace spk {
namespace {

// The control codes the screen acts on, and the glyphs it treats apart.
constexpr uint8_t kBellCode = 7;
constexpr uint8_t kBackspaceCode = 8;
constexpr uint8_t kTabCode = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kHomeCode = 11;
constexpr uint8_t kClearCode = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kKeyLineCode = 21;  // Ctrl+U after a held 255 in echo mode
constexpr uint8_t kCursorRight = 28;
constexpr uint8_t kCursorLeft = 29;
constexpr uint8_t kCursorUp = 30;
constexpr uint8_t kCursorDown = 31;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kHeldGlyph = 255;  // held back until the next byte says what it is
constexpr int kTabStop = 8;
constexpr int kLastCountedColumn = 255;  // redirected output counts its column this far

bool usable_layout(int width, int height) {
  return (width == 40 || width == 80) && (height == 25 || height == 43 || height == 50);
}

// A column of width + 1 is shown on the last column; the clamp leaves the stored column alone, so
// the waiting wrap survives.
void sync_cursor(Context& ctx) {
  ScreenState& s = ctx.screen;
  int row = std::clamp<int>(s.cursor_row, 1, s.height);
  int col = std::clamp<int>(s.cursor_column, 1, s.width);
  ctx.display.set_cursor(row, col);
  ctx.display.set_cursor_visible(s.cursor_visible);
}

void blank_row(Context& ctx, int row, uint8_t attribute) {
  for (int c = 1; c <= ctx.screen.width; ++c) ctx.display.cell(row, c) = Cell{kBlank, attribute};
}

void scroll_view(Context& ctx) {
  ScreenState& s = ctx.screen;
  for (int r = s.view_top; r < s.view_bottom; ++r)
    for (int c = 1; c <= s.width; ++c) ctx.display.cell(r, c) = ctx.display.cell(r + 1, c);
  blank_row(ctx, s.view_bottom, s.fill_attribute);
}

}  // namespace

void next_text_row(Context& ctx) {
  ScreenState& s = ctx.screen;
  s.cursor_column = 1;
  // A cursor on the bottom line counts as standing on the last view row: with 25 rows, row 25
  // becomes 24, the view scrolls and the cursor stays on 24.
  if (s.cursor_row >= s.height) s.cursor_row = s.view_bottom;
  if (s.cursor_row < 1) s.cursor_row = s.view_top;
  if (s.cursor_row == s.view_bottom)
    scroll_view(ctx);
  else
    ++s.cursor_row;
}

namespace {

void redraw_bottom_line(Context& ctx) {
  ScreenState& s = ctx.screen;
  if (!s.key_line_shown) {
    blank_row(ctx, s.height, s.fill_attribute);
    return;
  }
  blank_row(ctx, s.height, s.attribute);
  // Each field is 8 columns wide: at width 80, field 10 puts its digits in columns 73 and 74. Only
  // the glyph is set, so the attribute from blank_row remains.
  for (int field = 1; field <= s.width / 8; ++field) {
    std::string number = std::to_string(field);
    for (size_t i = 0; i < number.size(); ++i)
      ctx.display.cell(s.height, (field - 1) * 8 + 1 + static_cast<int>(i)).glyph =
          static_cast<uint8_t>(number[i]);
  }
}

// Takes effect once, before the first change to the display, so a program that never draws leaves
// it as it was. layout_change_pending stays set, because restore_screen reads it to know that it
// must switch back.
void first_use(Context& ctx) {
  ScreenState& s = ctx.screen;
  if (s.prepared) return;
  if (s.layout_change_pending) ctx.display.switch_layout(s.width, s.height);
  if (s.scroll_pending) scroll_view(ctx);
  s.prepared = true;
  sync_cursor(ctx);
}

void write_glyph(Context& ctx, uint8_t byte) {
  ScreenState& s = ctx.screen;
  // The wrap waits for another glyph: after one in column 80 the column is 81, so a carriage
  // return that follows moves down one row, not two.
  if (s.cursor_column > s.width) next_text_row(ctx);
  if (s.cursor_row < 1 || s.cursor_row > s.height) s.cursor_row = s.view_bottom;
  ctx.display.cell(s.cursor_row, s.cursor_column) = Cell{byte, s.attribute};
  ++s.cursor_column;
}

void clear_all(Context& ctx) {
  ScreenState& s = ctx.screen;
  for (int r = s.view_top; r <= s.view_bottom; ++r) blank_row(ctx, r, s.fill_attribute);
  redraw_bottom_line(ctx);
  s.cursor_row = s.view_top;
  s.cursor_column = 1;
}

void control_code(Context& ctx, uint8_t byte) {
  ScreenState& s = ctx.screen;
  switch (byte) {
    case kBellCode:
      ring_bell(ctx);
      break;
    case kBackspaceCode:  // only through a held 255 in echo mode
      if (s.cursor_column > 1) {
        s.cursor_column = static_cast<uint8_t>(std::min<int>(s.cursor_column, s.width + 1) - 1);
        ctx.display.cell(s.cursor_row, s.cursor_column) = Cell{kBlank, s.attribute};
      }
      break;
    case kTabCode:
      // At least one blank is written, so a tab on a stop goes to the next: column 9 goes to 17.
      // The first test ends it at the right edge.
      do {
        write_glyph(ctx, kBlank);
      } while (s.cursor_column <= s.width && (s.cursor_column - 1) % kTabStop != 0);
      break;
    case kLineFeed:
    case kCarriageReturn:
      next_text_row(ctx);
      break;
    case kHomeCode:
      s.cursor_row = s.view_top;
      s.cursor_column = 1;
      break;
    case kClearCode:
      clear_all(ctx);
      break;
    case kCursorRight:
      // At the right edge the cursor goes on to the next row but does not scroll: on the last view
      // row it stays put.
      if (s.cursor_column >= s.width) {
        if (s.cursor_row < s.view_bottom) {
          ++s.cursor_row;
          s.cursor_column = 1;
        }
      } else {
        ++s.cursor_column;
      }
      break;
    case kCursorLeft:
      // Column 81 steps back to 80, which cancels the waiting wrap; column 1 goes to the end of
      // the row above.
      if (s.cursor_column > s.width) {
        s.cursor_column = s.width;
      } else if (s.cursor_column > 1) {
        --s.cursor_column;
      } else if (s.cursor_row > s.view_top) {
        --s.cursor_row;
        s.cursor_column = s.width;
      }
      break;
    case kCursorUp:
      if (s.cursor_row > s.view_top) --s.cursor_row;
      s.cursor_column = std::min(s.cursor_column, s.width);
      break;
    case kCursorDown:
      if (s.cursor_row < s.view_bottom) ++s.cursor_row;
      s.cursor_column = std::min(s.cursor_column, s.width);
      break;
    default:
      break;
  }
}

bool is_cursor_code(uint8_t byte) { return byte >= kCursorRight && byte <= kCursorDown; }

bool is_control_code(uint8_t byte) {
  return byte == kBellCode || (byte >= kTabCode && byte <= kCarriageReturn) || is_cursor_code(byte);
}

void display_route(Context& ctx, uint8_t byte) {
  ScreenState& s = ctx.screen;
  first_use(ctx);
  // In echo mode a byte is a glyph unless it is 13, is 255 or follows a held 255. Thus 255 255
  // draws one glyph 255, 255 12 clears the screen, 12 alone is drawn, and 255 65 draws nothing.
  if (s.echo_mode) {
    if (s.held_255) {
      s.held_255 = false;
      if (byte == kHeldGlyph)
        write_glyph(ctx, kHeldGlyph);
      else if (is_control_code(byte) || byte == kBackspaceCode)
        control_code(ctx, byte);
      else if (byte == kKeyLineCode)
        toggle_key_line(ctx);
    } else if (byte == kHeldGlyph) {
      s.held_255 = true;
    } else if (byte == kCarriageReturn) {
      next_text_row(ctx);
    } else {
      write_glyph(ctx, byte);
    }
  } else if (is_control_code(byte)) {
    control_code(ctx, byte);
  } else {
    write_glyph(ctx, byte);
  }
  sync_cursor(ctx);
}

void redirected_route(Context& ctx, uint8_t byte) {
  ScreenState& s = ctx.screen;
  // Either code becomes the full pair, so sending both would give two line ends.
  if (byte == kCarriageReturn || byte == kLineFeed) {
    const uint8_t pair[2] = {kCarriageReturn, kLineFeed};
    ctx.console.write_output(pair, 2);
  } else {
    ctx.console.write_output(&byte, 1);
  }
  // Keeps the column that print_item measures from. A tab in column 10 gives (9 / 8 + 1) * 8 + 1 =
  // 17; the cap at 255 keeps the value within eight bits.
  if (byte >= kLineFeed && byte <= kCarriageReturn)
    s.redirected_column = 1;
  else if (byte == kTabCode)
    s.redirected_column = static_cast<uint8_t>(
        std::min(kLastCountedColumn, ((s.redirected_column - 1) / kTabStop + 1) * kTabStop + 1));
  else if (s.redirected_column < kLastCountedColumn)
    ++s.redirected_column;
}

}  // namespace

uint8_t compose_attribute(uint8_t foreground, uint8_t background) {
  // Background 8 to 15 folds to 0 to 7, and a foreground from 16 up sets bit 7: foreground 20 on
  // background 1 gives 16 + 4 + 128 = 148.
  return static_cast<uint8_t>((background & 7) * 16 + (foreground & 15) + (foreground >= 16 ? 128 : 0));
}

void init_screen(Context& ctx) {
  ScreenState& s = ctx.screen;
  Display& d = ctx.display;
  int width = d.width(), height = d.height();
  if (!usable_layout(width, height)) {
    width = width >= 80 ? 80 : 40;
    height = 25;
    s.layout_change_pending = true;
  }
  s.width = static_cast<uint8_t>(width);
  s.height = static_cast<uint8_t>(height);
  s.view_top = 1;
  s.view_bottom = static_cast<uint8_t>(height - 1);
  s.foreground = 7;
  s.background = 0;
  s.attribute = s.fill_attribute = 0x07;
  if (s.layout_change_pending) {
    s.cursor_row = s.cursor_column = 1;
  } else {
    s.cursor_row = static_cast<uint8_t>(std::clamp(d.cursor_row(), 1, height));
    s.cursor_column = static_cast<uint8_t>(std::clamp(d.cursor_column(), 1, width));
    // The last row is to be the bottom line, so the cursor moves up one, and the scroll in
    // first_use moves the earlier text up with it and blanks the cursor's new row.
    if (s.cursor_row == height) {
      s.cursor_row = static_cast<uint8_t>(height - 1);
      s.scroll_pending = true;
    }
  }
  s.saved_cursor = d.cursor_shape();
  s.saved_width = static_cast<uint8_t>(d.width());
  s.saved_height = static_cast<uint8_t>(d.height());
  s.output_redirected = ctx.console.output_redirected();
}

void restore_screen(Context& ctx) {
  ScreenState& s = ctx.screen;
  if (!s.prepared) return;
  if (s.layout_change_pending) ctx.display.switch_layout(s.saved_width, s.saved_height);
  if (s.key_line_shown) {
    s.key_line_shown = false;
    // With the flag cleared, the redraw blanks the line. It is left out after a layout switch,
    // since s.width and s.height may no longer match the display.
    if (!s.layout_change_pending) redraw_bottom_line(ctx);
  }
  int row = std::clamp<int>(s.cursor_row, 1, ctx.display.height());
  int col = std::clamp<int>(s.cursor_column, 1, ctx.display.width());
  if (s.layout_change_pending) row = col = 1;
  ctx.display.set_cursor(row, col);
  ctx.display.set_cursor_shape(s.saved_cursor);
  ctx.display.set_cursor_visible(true);
  ctx.display.present();
}

void put_char(Context& ctx, uint8_t byte, Route route) {
  ScreenState& s = ctx.screen;
  bool input_redirected = ctx.frame.input_redirected;
  bool echo_route = s.echo_route || route == Route::Echo;
  // The key line is written into the cells directly, so it never reaches the echo.
  if (ctx.frame.printer_echo && !echo_route &&
      (!s.output_redirected || (s.echo_mode && !input_redirected)))
    printer_echo_byte(ctx, byte);
  // Echoed bytes bypass redirected output: they go to the display, or nowhere when both streams
  // are redirected.
  if (echo_route) {
    if (!s.output_redirected || !input_redirected) display_route(ctx, byte);
    return;
  }
  if (s.output_redirected)
    redirected_route(ctx, byte);
  else
    display_route(ctx, byte);
}

void end_line(Context& ctx, Route route) { put_char(ctx, kCarriageReturn, route); }

void print_item(Context& ctx, std::string_view bytes) {
  ScreenState& s = ctx.screen;
  int column = s.output_redirected ? s.redirected_column : s.cursor_column;
  // At column 75 of 80 there is room for 6 bytes, so an item of 7 starts on a fresh line. In
  // column 1 a long item is printed from there, and an empty one gives only the line end.
  int room = std::max(0, s.width - column + 1);
  if (column > 1 && static_cast<int>(bytes.size()) > room) end_line(ctx);
  for (char c : bytes) put_char(ctx, static_cast<uint8_t>(c));
  end_line(ctx);
}

void print_line(Context& ctx, std::string_view text, const Where& where) {
  ctx.enter(where);
  print_item(ctx, text);
}

void clear_screen(Context& ctx, const Where& where) {
  ctx.enter(where);
  first_use(ctx);
  clear_all(ctx);
  sync_cursor(ctx);
}

void set_foreground(Context& ctx, int16_t colour, const Where& where) {
  ctx.enter(where);
  // The check comes before first_use, so a rejected colour leaves the display and the colours as
  // they were.
  if (colour < 0 || colour > 31) raise_error(err::kIllegalCall);
  ScreenState& s = ctx.screen;
  first_use(ctx);
  s.foreground = static_cast<uint8_t>(colour);
  s.attribute = s.fill_attribute = compose_attribute(s.foreground, s.background);
}

void cursor_back(Context& ctx) {
  ScreenState& s = ctx.screen;
  // put_char drops echoed bytes in this same case, so there is nothing to step back over.
  if (ctx.frame.input_redirected && s.output_redirected) return;
  first_use(ctx);
  if (s.cursor_column > 1) {
    --s.cursor_column;
  } else {
    s.cursor_column = s.width;
    if (s.cursor_row > 1) --s.cursor_row;
  }
  sync_cursor(ctx);
}

void show_cursor(Context& ctx, bool insert) {
  first_use(ctx);
  // sync_cursor sets the visibility from the stored flag, so the explicit call must follow it. The
  // flag itself is not changed, and the next sync_cursor applies it again.
  sync_cursor(ctx);
  ctx.display.set_cursor_shape(insert ? CursorShape::Insert : CursorShape::Underline);
  ctx.display.set_cursor_visible(true);
}

void hide_cursor(Context& ctx) {
  first_use(ctx);
  ctx.display.set_cursor_visible(false);
}

void ring_bell(Context& ctx) {
  ctx.machine.wait_until([&] { return !ctx.sound.playback_active; });
  ctx.display.ring_bell();
}

void toggle_key_line(Context& ctx) {
  // Must precede the redraw, which would otherwise be drawn before a pending layout switch.
  first_use(ctx);
  ctx.screen.key_line_shown = !ctx.screen.key_line_shown;
  redraw_bottom_line(ctx);
}

}  // namespace spk
