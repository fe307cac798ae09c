// Any bytes as redirected standard input to the show: it ends with an answer path, error
// 62 at the end of the input, or the interruption of a 3 byte; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/program.h"
#include "rig/sim_rig.h"
#include "script/show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spk::SimRig rig;
  rig.console.redirect_input(std::string(reinterpret_cast<const char*>(data), size));
  rig.console.redirect_output();
  rig.keyboard.set_auto_keys(true);
  int code = spk::start_program(rig.ctx, spk::run_test_show);
  uint16_t e = rig.ctx.frame.error_code;
  if (code != 0 || (e != 0 && e != 62 && e != 0x800D)) __builtin_trap();
  return 0;
}
