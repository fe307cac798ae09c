#include "synth/step_table.h"

namespace spk {

#ifdef SPK_STEP_TABLE_BUILT
namespace {
// Written by tools/step_table_gen at build time: design_step_table() as literals.
constexpr StepTable kBuilt = {{
#include "step_table_data.inc"
}};
}  // namespace

const StepTable& step_table() { return kBuilt; }
#else
const StepTable& step_table() {
  static const StepTable t = design_step_table();
  return t;
}
#endif

}  // namespace spk
