// Reading one answer: a typed line, the one item taken out of it, refused lines typed
// again.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "screen/text_string.h"

namespace spk {

struct ParsedItem {
  std::string item;
  bool ends_line = true;  // the delimiter is the end of the line
};

ParsedItem parse_item(std::string_view line);
void read_answer(Context& ctx, std::string_view prompt, TextString& answer,
                 const Where& where = Where::current());
bool strings_equal(std::string_view a, std::string_view b);

}  // namespace spk
