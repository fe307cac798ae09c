// The text of a Single: a sign position, at most seven significant digits, fixed or
// exponent form.
#pragma once

#include <string>

#include "core/context.h"
#include "core/numeric.h"

namespace spk {

std::string format_single(Single value);
// Prints the number text and one blank as one item, then the line end.
void print_number(Context& ctx, Single value, const Where& where = Where::current());

}  // namespace spk
