// While the screen is drawn, what libraries print on standard error (the audio
// libraries' complaints about missing devices) would land in the middle of it: standard
// error goes to the void until the screen is given back.
#pragma once

namespace spk {

class QuietStderr {
 public:
  void begin();
  void end();
  ~QuietStderr() { end(); }

 private:
  int saved_ = -1;
};

}  // namespace spk
