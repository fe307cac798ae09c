// The page's keyboard: the simulated keyboard, which also remembers what the services
// last said they wait for, so that the page offers the keys that the show can use.
#pragma once

#include "platform/sim/sim_keyboard.h"

namespace spk {

class WebKeyboard : public SimKeyboard {
 public:
  using SimKeyboard::SimKeyboard;

  void demand(KeyDemand d) override {
    SimKeyboard::demand(d);
    last_demand_ = d;
  }
  KeyDemand last_demand() const { return last_demand_; }

 private:
  KeyDemand last_demand_ = KeyDemand::Done;
};

}  // namespace spk
