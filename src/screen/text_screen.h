// The colour text screen: a text view of rows 1 to height - 1 and a bottom line, the
// cursor and the current colours, on the display or on redirected standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"

namespace spk {

// Reads the display's state; changes nothing on it.
void init_screen(Context& ctx);
// Gives the display back; nothing when it was never used.
void restore_screen(Context& ctx);

// Where a byte goes: as the screen's echo route says, or the echo's way whatever it says
// (the display, unless both standard streams are redirected).
enum class Route : uint8_t { AsSet, Echo };

void put_char(Context& ctx, uint8_t byte, Route route = Route::AsSet);
void end_line(Context& ctx, Route route = Route::AsSet);
void print_line(Context& ctx, std::string_view text, const Where& where = Where::current());
// The rules of print_line for an item of bytes: room check, the bytes, the line end.
void print_item(Context& ctx, std::string_view bytes);
void clear_screen(Context& ctx, const Where& where = Where::current());
void set_foreground(Context& ctx, int16_t colour, const Where& where = Where::current());
void cursor_back(Context& ctx);
void show_cursor(Context& ctx, bool insert);
void hide_cursor(Context& ctx);
void ring_bell(Context& ctx);
void toggle_key_line(Context& ctx);
// Column 1 of the next row; from the last row of the text view it scrolls the view.
void next_text_row(Context& ctx);

// The attribute of foreground f (0 to 31) on background b (0 to 15).
uint8_t compose_attribute(uint8_t foreground, uint8_t background);

}  // namespace spk
