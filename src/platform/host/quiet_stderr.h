// While the show runs, what libraries print on standard error (the audio libraries'
// complaints about devices and underruns) would land in the middle of the screen or of
// a redirected run's error output: standard error goes to the void until the show is
// over. A sanitizer build writes its reports meanwhile to a log file instead
// (SPEAKERTEST_SANITIZER_LOG, default /tmp/speakertest-sanitizer, with the pid added),
// unless its options name a log path already.
#pragma once

#include <string>

namespace spk {

class QuietStderr {
 public:
  void begin();
  void end();
  ~QuietStderr() { end(); }
  // The sanitizer log of this run ("" when none was set up or nothing was reported).
  std::string sanitizer_log() const;

 private:
  int saved_ = -1;
  std::string log_prefix_;
};

}  // namespace spk
