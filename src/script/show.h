// The scripted show: the opening tests, the fault dialogue, repair, tone jump and the
// reports.
#pragma once

#include "core/context.h"
#include "core/numeric.h"
#include "screen/text_string.h"
#include "script/sweeps.h"

namespace spk {

struct ShowVariables {
  Single sweep_value = 0;
  Single countdown = 0;
  TextString fault_answer;
  TextString test_answer;
};

// The main routine; it ends the program through end_program.
void run_test_show(Context& ctx);

// Plays a sweep: a counted loop on sweep_value, tested before every pass.
void play_sweep(Context& ctx, ShowVariables& v, const Sweep& sweep, const Where& where = Where::current());

}  // namespace spk
