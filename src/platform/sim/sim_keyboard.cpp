/*
 * Turns key names and typed answers into timed key events. A parsed KeyEvent goes through
 * schedule(), which queues it on the machine, and deliver() runs when virtual time gets there,
 * tracing the event and passing it to handle_key_event with the handlers and the buffer.
 * take_key() empties that buffer from the front. demand() feeds the same path, so scripted keys
 * and answers are handled alike.
 */
#include "platform/sim/sim_keyboard.h"

#include <map>

namespace spk {
namespace {

const std::map<std::string, ExtKey>& extended_names() {
  static const std::map<std::string, ExtKey> names = {
      {"Left", ExtKey::Left}, {"Right", ExtKey::Right}, {"Up", ExtKey::Up},
      {"Down", ExtKey::Down}, {"Home", ExtKey::Home},   {"End", ExtKey::End},
      {"PgUp", ExtKey::PgUp}, {"PgDn", ExtKey::PgDn},   {"Ins", ExtKey::Ins},
      {"Del", ExtKey::Del},   {"F1", ExtKey::F1},       {"F2", ExtKey::F2},
      {"F3", ExtKey::F3},     {"F4", ExtKey::F4},       {"F5", ExtKey::F5},
      {"F6", ExtKey::F6},     {"F7", ExtKey::F7},       {"F8", ExtKey::F8},
      {"F9", ExtKey::F9},     {"F10", ExtKey::F10},     {"F11", ExtKey::F11},
      {"F12", ExtKey::F12},
  };
  return names;
}

const std::map<std::string, uint8_t>& character_names() {
  static const std::map<std::string, uint8_t> names = {
      {"Enter", 13}, {"Esc", 27}, {"Tab", 9}, {"Backspace", 8}, {"Space", 32},
      {"Ctrl+Backspace", 127}, {"Ctrl+Enter", 10},
  };
  return names;
}

std::string key_name(const Key& k) {
  if (k.is_character()) {
    if (k.ch > 32 && k.ch < 127) return std::string(1, static_cast<char>(k.ch));
    return "#" + std::to_string(k.ch);
  }
  return "ext" + std::to_string(static_cast<int>(k.ext)) + "/" + std::to_string(k.mods);
}

}  // namespace

// The order of the tests matters: whole names such as "Ctrl+Enter" must match before the modifier
// prefixes are stripped, and a lone "#" or "+" is taken as a character before any prefix is looked
// for. Returns false for a name it cannot read; out has by then already been overwritten.
bool parse_key_event(const std::string& name_in, KeyEvent& out) {
  out = KeyEvent{};
  out.name = name_in;
  std::string name = name_in;
  if (name == "Shift" || name == "Ctrl" || name == "Alt" || name == "CapsLock" ||
      name == "NumLock" || name == "ScrollLock" || name == "KeyDown") {
    out.kind = KeyEventKind::KeyDown;
    return true;
  }
  if (name == "Release") { out.kind = KeyEventKind::Release; return true; }
  if (name.rfind("Release ", 0) == 0) {
    // The named key goes up.
    KeyEvent down;
    if (!parse_key_event(name.substr(8), down) || down.kind == KeyEventKind::Release ||
        down.kind == KeyEventKind::SpecialRelease)
      return false;
    // Ins and the names that do not parse as a Press go up as SpecialRelease: "Release F1" gives
    // Release, "Release Shift" gives SpecialRelease.
    bool ordinary = down.kind == KeyEventKind::Press && down.key.ext != ExtKey::Ins;
    out.kind = ordinary ? KeyEventKind::Release : KeyEventKind::SpecialRelease;
    out.key = down.key;
    return true;
  }
  if (name == "Pause" || name == "Ctrl+NumLock") { out.kind = KeyEventKind::Pause; return true; }
  if (name == "Ctrl+PrtSc") { out.kind = KeyEventKind::PrintEcho; return true; }
  if (name == "Ctrl+Break") { out.kind = KeyEventKind::CtrlBreak; return true; }
  out.kind = KeyEventKind::Press;
  if (auto it = character_names().find(name); it != character_names().end()) {
    out.key = Key::character(it->second);
    return true;
  }
  if (name.size() == 1) {
    out.key = Key::character(static_cast<uint8_t>(name[0]));
    return true;
  }
  if (name.size() > 1 && name[0] == '#') {
    // At most three digits get through, so stoi cannot overflow; "#200" gives character 200, and
    // "#256" fails the range check.
    if (name.size() > 4 || name.find_first_not_of("0123456789", 1) != std::string::npos) return false;
    int v = std::stoi(name.substr(1));
    if (v < 1 || v > 255) return false;
    out.key = Key::character(static_cast<uint8_t>(v));
    return true;
  }
  uint8_t mods = 0;
  while (true) {
    if (name.rfind("Shift+", 0) == 0) { mods |= kShift; name = name.substr(6); }
    else if (name.rfind("Ctrl+", 0) == 0) { mods |= kCtrl; name = name.substr(5); }
    else if (name.rfind("Alt+", 0) == 0) { mods |= kAlt; name = name.substr(4); }
    else break;
  }
  if (auto it = extended_names().find(name); it != extended_names().end()) {
    out.key = Key::extended(it->second, mods);
    return true;
  }
  if (mods == kShift && name == "Tab") { out.key = Key::extended(ExtKey::Tab, mods); return true; }
  if (mods == kCtrl && name == "2") { out.key = Key::extended(ExtKey::Digit2, mods); return true; }
  if (name.size() == 1 && mods == kCtrl) {
    char c = name[0];
    // Letters are folded to upper case and '@' is subtracted: "Ctrl+c" is 99 - 32 - 64 = 3.
    // "Ctrl+@" would be character 0, which marks an extended key, so it is refused.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= '@' && c <= '_') { out.key = Key::character(static_cast<uint8_t>(c - '@')); return c != '@'; }
  }
  if (name.size() == 1 && mods == kAlt) { out.key = Key::extended(ExtKey::AltLetter, mods); return true; }
  return false;
}

std::optional<Key> SimKeyboard::take_key() {
  if (buffer_.empty()) return std::nullopt;
  Key k = buffer_.front();
  buffer_.pop_front();
  return k;
}

void SimKeyboard::deliver(const KeyEvent& e) {
  trace_.add(machine_.now_cycles(), "key " + (e.name.empty() ? key_name(e.key) : e.name));
  handle_key_event(handlers_, buffer_, e.kind, e.key);
  machine_.notify();
}

void SimKeyboard::schedule(uint64_t cycle, KeyEvent event) {
  machine_.at(cycle, [this, event] { deliver(event); });
}

void SimKeyboard::demand(KeyDemand d) {
  if (d == KeyDemand::Done) return;
  if (d == KeyDemand::LineEditor) {
    if (!buffer_.empty()) return;
    if (answers_.empty()) {
      // Gives up only with auto keys on and no event queued; otherwise a scheduled event may still
      // end the wait, or wait_until() applies its own stuck limit.
      if (!auto_keys_ || machine_.events_pending()) return;
      throw SimStuck("the line editor waits and no answer is left");
    }
    const std::string& a = answers_.front();
    KeyEvent e;
    // One key per demand: the answer "hi" takes three waits, for h, i and Enter, and only Enter
    // removes it from the queue.
    if (answer_pos_ < a.size()) {
      e.key = Key::character(static_cast<uint8_t>(a[answer_pos_++]));
    } else {
      e.key = Key::character(13);
      e.name = "Enter";
      answers_.pop_front();
      answer_pos_ = 0;
    }
    // Queued at the current cycle rather than delivered here, so the key goes down inside the wait
    // that follows.
    schedule(machine_.now_cycles(), e);
    return;
  }
  if (!auto_keys_) return;
  ++key_waits_served_;
  KeyEvent e;
  e.key = Key::character(32);
  e.name = "Space";
  schedule(machine_.now_cycles(), e);
}

}  // namespace spk
