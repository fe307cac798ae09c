/*
 * Asks for one answer until a line holds exactly one item. read_answer writes the prompt, lets
 * edit_line collect a line and has parse_item cut the item out; a line with more after the item is
 * refused whole and the prompt comes again. The answer is assigned only from an accepted line.
 */
#include "input/line_input.h"

#include <new>

#include "core/error_codes.h"
#include "core/message_table.h"
#include "input/line_editor.h"
#include "screen/text_screen.h"

namespace spk {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void put_text(Context& ctx, std::string_view text) {
  for (char c : text) put_char(ctx, static_cast<uint8_t>(c));
}

void refuse(Context& ctx) {
  end_line(ctx);
  put_text(ctx, MessageTable::standard().text_for(err::kMsgRedoInput));
  end_line(ctx);
}

}  // namespace

// An empty line gives an empty item and is accepted. "a,b" in quotes keeps its comma, an unclosed
// quote takes the rest of the line with its blanks, and yes , no gives yes with ends_line false.
ParsedItem parse_item(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  ParsedItem p;
  if (i < line.size() && line[i] == '"') {
    size_t start = i + 1;
    size_t close = line.find('"', start);
    if (close == std::string_view::npos) {
      p.item = std::string(line.substr(start));
      return p;
    }
    p.item = std::string(line.substr(start, close - start));
    size_t k = close + 1;
    while (k < line.size() && is_blank(line[k])) ++k;
    p.ends_line = k >= line.size();
    return p;
  }
  size_t comma = line.find(',', i);
  size_t end = comma == std::string_view::npos ? line.size() : comma;
  size_t last = end;
  while (last > i && line[last - 1] == ' ') --last;
  p.item = std::string(line.substr(i, last - i));
  p.ends_line = comma == std::string_view::npos;
  return p;
}

bool strings_equal(std::string_view a, std::string_view b) { return a == b; }

void read_answer(Context& ctx, std::string_view prompt, TextString& answer, const Where& where) {
  ctx.enter(where);
  while (true) {
    put_text(ctx, prompt);
    EditLine line = edit_line(ctx);
    end_line(ctx);
    // The display moves on as well.
    if (ctx.screen.output_redirected && !ctx.frame.input_redirected) end_line(ctx, Route::Echo);
    ParsedItem p = parse_item(line.text());
    if (!p.ends_line) {
      refuse(ctx);
      continue;
    }
    set_error_trap(true);
    try {
      // Two nested tries, because an error raised in a handler is not caught by its sibling
      // handlers, only by the outer try.
      try {
        answer = TextString(p.item);
      } catch (const std::bad_alloc&) {
        raise_error(err::kOutOfStringSpace);
      }
      set_error_trap(false);
      return;
    } catch (const TrappedError& e) {
      // Off before the message is written, since an error trapped there would escape this loop.
      set_error_trap(false);
      end_line(ctx);
      put_text(ctx, MessageTable::standard().text_for(e.code));
      refuse(ctx);
    }
  }
}

}  // namespace spk
