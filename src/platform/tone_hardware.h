// The tone generator, the speaker gate and the fast clock.
#pragma once

#include <cstdint>
#include <functional>

namespace spk {

class ToneHardware {
 public:
  virtual ~ToneHardware() = default;

  // Installs the fast clock: handler runs (with the machine's lock held) every
  // 2048 timer cycles until restore_clock(); the machine's own system tick stops
  // meanwhile (the handler chains it). The handler returns how many of the periods
  // after it will change nothing but its own counters, so a machine may sleep past them.
  using ClockHandler = std::function<uint32_t()>;
  virtual void install_clock(ClockHandler handler) = 0;
  // Gives the clock back to the system at its normal rate. May be called from inside
  // the handler.
  virtual void restore_clock() = 0;
  // The control word at the start of playback: output high, counting restarted, no
  // tone until a divisor is written.
  virtual void prepare_tone() = 0;
  virtual void set_divisor(uint16_t divisor) = 0;
  virtual void speaker(bool on) = 0;
};

}  // namespace spk
