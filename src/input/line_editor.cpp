/*
 * Edits one line at the screen cursor and hands back its text once Enter comes. Editor::run takes
 * a key, or a byte of redirected input, turns it into a Command and passes it to act. Plain
 * characters gather in typed_group; enter_group moves them into edit_text, and act calls it ahead
 * of the editing commands so that they work on the whole line. After a change to the text, redraw
 * brings the cells and the screen cursor back in step. End of input and an interruption leave
 * without returning a line.
 */
#include "input/line_editor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/break_poll.h"
#include "core/error_codes.h"
#include "core/program_end.h"
#include "screen/text_screen.h"

namespace spk {
namespace {

// Four of these do little, each differently: Dropped leaves even the waiting group alone, Nothing
// enters the group and stops there, NoAction also switches insert mode off, and Refusal enters the
// group and rings the bell.
enum class Command : uint8_t {
  Character, Left, Right, Home, End, WordLeft, WordRight, DeleteToEnd, EraseLine, Enter,
  Interruption, NoAction, LineFeed, Backspace, Delete, Tab, InsertToggle, KeyLineToggle,
  Refusal, Nothing, Dropped,
};

// The character code that Ctrl with a key of the row @ A B ... _ types.
constexpr uint8_t ctrl(char key) { return static_cast<uint8_t>(key - '@'); }

// The distance from '@' (64) is the code: 'H' is 72 and gives 8, '[' is 91 and gives 27.
constexpr uint8_t kBackspace = ctrl('H');
constexpr uint8_t kTab = ctrl('I');
constexpr uint8_t kCtrlEnter = ctrl('J');
constexpr uint8_t kEnter = ctrl('M');
constexpr uint8_t kEsc = ctrl('[');
constexpr uint8_t kBell = ctrl('G');
constexpr uint8_t kSpace = 32;
// Entered as two put_char calls, since the screen holds a single one back.
constexpr uint8_t kDoubledGlyph = 255;
// Never typed from the keyboard: dropped as though no key had been pressed.
constexpr uint8_t kDroppedCode = 253;
// In redirected input: byte 0 is entered as 254, and 254 itself is refused.
constexpr uint8_t kNulStandIn = 254;
// The enhanced keyboard marks its separate cursor keys with these character codes.
constexpr uint8_t kEnhancedMarkA = 224;
constexpr uint8_t kEnhancedMarkB = 240;
constexpr unsigned kTabStop = 8;

bool is_word_byte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Control codes without a case here, such as 1 (Ctrl+A), fall to the default and are entered as
// text.
Command character_command(uint8_t code) {
  switch (code) {
    case ctrl('B'): return Command::WordLeft;
    case ctrl('C'): return Command::Interruption;
    case ctrl('E'): return Command::DeleteToEnd;
    case ctrl('F'): return Command::WordRight;
    case kBell: case ctrl('L'): case ctrl('^'): case ctrl('_'): return Command::Refusal;
    case kBackspace: return Command::Backspace;
    case kTab: return Command::Tab;
    case kCtrlEnter: return Command::NoAction;
    case ctrl('K'): return Command::Home;
    case kEnter: return Command::Enter;
    case ctrl('N'): return Command::End;
    case ctrl('R'): return Command::InsertToggle;
    case ctrl('T'): return Command::KeyLineToggle;
    case ctrl('U'): case kEsc: return Command::EraseLine;
    case ctrl('\\'): return Command::Right;
    case ctrl(']'): return Command::Left;
    default: return Command::Character;
  }
}

// Alt is tested before Ctrl, so Ctrl+Alt+Left is dropped and not taken as a word move. Character
// is never the result, which lets run leave code at 0 for these keys.
Command extended_command(const Key& k) {
  bool ctrl = k.mods & kCtrl, alt = k.mods & kAlt;
  switch (k.ext) {
    case ExtKey::Left: return alt ? Command::Dropped : ctrl ? Command::WordLeft : Command::Left;
    case ExtKey::Right: return alt ? Command::Dropped : ctrl ? Command::WordRight : Command::Right;
    case ExtKey::Home: return alt ? Command::Dropped : ctrl ? Command::Refusal : Command::Home;
    case ExtKey::End: return alt ? Command::Dropped : ctrl ? Command::DeleteToEnd : Command::End;
    case ExtKey::Ins: return (ctrl || alt) ? Command::Dropped : Command::InsertToggle;
    case ExtKey::Del: return (ctrl || alt) ? Command::Dropped : Command::Delete;
    case ExtKey::Up: case ExtKey::Down: return (ctrl || alt) ? Command::Dropped : Command::Refusal;
    case ExtKey::PgUp: case ExtKey::PgDn: return alt ? Command::Dropped : Command::Refusal;
    case ExtKey::Tab: return (k.mods & kShift) ? Command::Refusal : Command::Dropped;
    case ExtKey::Digit2: return ctrl ? Command::Refusal : Command::Dropped;
    case ExtKey::AltLetter: return Command::Refusal;
    case ExtKey::CtrlBreak: return Command::Interruption;
    case ExtKey::F1: case ExtKey::F2: case ExtKey::F3: case ExtKey::F4: case ExtKey::F5:
    case ExtKey::F6: case ExtKey::F7: case ExtKey::F8: case ExtKey::F9: case ExtKey::F10:
    case ExtKey::F11: case ExtKey::F12:
      return k.mods ? Command::Refusal : Command::Nothing;
    default: return Command::Dropped;
  }
}

// Between commands edit_cursor <= edit_length <= 255 holds and the screen cursor stands on the
// cell of edit_cursor. Characters still in typed_group are neither in the text nor on the screen.
class Editor {
 public:
  explicit Editor(Context& ctx) : ctx_(ctx), redirected_(ctx.frame.input_redirected) {}

  EditLine run() {
    ScreenState& s = ctx_.screen;
    s.echo_mode = true;
    s.echo_route = true;
    wrap_rule();
    hide_cursor(ctx_);
    while (!e_.edit_done) {
      uint8_t code = 0;
      Command c;
      if (redirected_) {
        std::optional<uint8_t> b = ctx_.console.read_input();
        // end_of_input raises an error and does not return, so the next line has a byte to read.
        if (!b) end_of_input();
        code = *b;
        // The else matters: a byte 0 just turned into 254 must not meet the test for 254 and be
        // refused.
        if (code == 0) code = kNulStandIn;
        else if (code == kNulStandIn) code = kBell;  // refused with the bell
        // Byte 10 is picked out first because character_command would make it NoAction, which
        // enters the waiting group.
        c = code == kCtrlEnter ? Command::LineFeed : character_command(code);
      } else {
        // While more keys wait, characters only gather, so fast typing is drawn in groups. Once
        // none waits, the group has to be drawn before next_key blocks, or the last characters
        // would stay unseen.
        if (!key_waiting()) enter_group();
        show_cursor(ctx_, e_.insert_mode);
        Key k = next_key();
        hide_cursor(ctx_);
        if (k.is_character()) {
          code = k.ch;
          c = character_command(code);
          if (code == kDroppedCode ||
              (ctx_.keyboard.enhanced() && (code == kEnhancedMarkA || code == kEnhancedMarkB)))
            c = Command::Dropped;
        } else {
          c = extended_command(k);
        }
      }
      act(c, code);
    }
    // Only Enter sets edit_done and leads here; end_of_input and interruption leave run earlier.
    ctx_.keyboard.demand(KeyDemand::Done);
    return e_;
  }

 private:
  bool key_waiting() {
    InterruptsOff off(ctx_.machine);
    return ctx_.keyboard.key_waiting();
  }

  // Each round polls for a break before it takes a key. The inner block ends the lock ahead of the
  // wait, and a due break poll ends the wait too, so the loop comes back to poll_break even when
  // no key came.
  Key next_key() {
    while (true) {
      poll_break(ctx_);
      {
        InterruptsOff off(ctx_.machine);
        if (auto k = ctx_.keyboard.take_key()) return *k;
      }
      ctx_.keyboard.demand(KeyDemand::LineEditor);
      ctx_.machine.wait_until([&] { return ctx_.keyboard.key_waiting() || break_poll_due(ctx_); });
    }
  }

  void put_byte(uint8_t b) {
    put_char(ctx_, b);
    if (b == kDoubledGlyph) put_char(ctx_, kDoubledGlyph);
  }

  // Acts only when the column is one past the width, 81 on a screen of 80: writes the byte under
  // the edit cursor, or a space at the end of the text, and steps back onto it.
  void wrap_rule() {
    ScreenState& s = ctx_.screen;
    if (s.cursor_column != s.width + 1) return;
    put_byte(e_.edit_cursor < e_.edit_length ? e_.edit_text[e_.edit_cursor] : kSpace);
    cursor_back(ctx_);
  }

  // f is the first index to rewrite, c0 the cursor and l0 the length before the change; f must not
  // exceed c0. Backspace at cursor 3 of 5 characters calls redraw(2, 3, 5): one step back, two
  // bytes written, one space over the old last cell and one step back, then two steps back to
  // cursor 2.
  void redraw(unsigned f, unsigned c0, unsigned l0) {
    for (unsigned i = f; i < c0; ++i) cursor_back(ctx_);
    for (unsigned i = f; i < e_.edit_length; ++i) put_byte(e_.edit_text[i]);
    if (l0 > e_.edit_length) {
      for (unsigned i = e_.edit_length; i < l0; ++i) put_char(ctx_, kSpace);
      for (unsigned i = e_.edit_length; i < l0; ++i) cursor_back(ctx_);
    }
    unsigned back = e_.edit_length - e_.edit_cursor;
    for (unsigned i = 0; i < back; ++i) cursor_back(ctx_);
    if (back == 0) wrap_rule();
  }

  void enter_group() {
    if (e_.typed_group.empty()) return;
    std::string g = std::move(e_.typed_group);
    e_.typed_group.clear();
    unsigned n = static_cast<unsigned>(g.size());
    unsigned len = e_.edit_length, cur = e_.edit_cursor;
    // With length 10, cursor 8 and a group of 5, inserting needs 15 and overwriting 13. A group
    // that would pass 255 is lost whole, as it was already taken out of typed_group.
    unsigned needed = e_.insert_mode ? len + n : std::max(len, cur + n);
    if (needed > EditLine::kMaxLength) {
      ring_bell(ctx_);
      return;
    }
    if (e_.insert_mode) std::memmove(e_.edit_text + cur + n, e_.edit_text + cur, len - cur);
    std::memcpy(e_.edit_text + cur, g.data(), n);
    e_.edit_length = static_cast<uint16_t>(needed);
    e_.edit_cursor = static_cast<uint16_t>(cur + n);
    redraw(cur, cur, len);
  }

  // A full group is entered when the next character comes, the 17th, so the group never holds more
  // than 16.
  void add_character(uint8_t b) {
    if (e_.typed_group.size() >= EditLine::kGroupSize) enter_group();
    e_.typed_group += static_cast<char>(b);
  }

  void left() {
    if (e_.edit_cursor == 0) return;
    cursor_back(ctx_);
    --e_.edit_cursor;
  }

  // Moves by writing the byte again; the caller makes sure that edit_cursor is below edit_length.
  void right() {
    put_byte(e_.edit_text[e_.edit_cursor]);
    ++e_.edit_cursor;
    wrap_rule();
  }

  // Needs i < edit_length, otherwise the unsigned count wraps round. The caller redraws, since
  // only the text changes here.
  void remove_at(unsigned i) {
    std::memmove(e_.edit_text + i, e_.edit_text + i + 1, e_.edit_length - i - 1);
    --e_.edit_length;
  }

  void end_command() {
    unsigned c0 = e_.edit_cursor;
    e_.edit_cursor = e_.edit_length;
    redraw(c0, c0, e_.edit_length);
  }

  // The group is entered while echo_mode is still on; the line is then finished with it off.
  [[noreturn]] void end_of_input() {
    enter_group();
    ctx_.screen.echo_mode = false;
    end_command();
    ctx_.screen.echo_route = false;
    raise_error(err::kInputPastEnd);
  }

  // act has entered the group by now, so end_command covers all that was typed.
  [[noreturn]] void interruption() {
    ctx_.screen.echo_mode = false;
    ctx_.screen.held_255 = false;
    end_command();
    ctx_.screen.echo_route = false;
    interrupt_program(ctx_);
  }

  void enter() {
    ScreenState& s = ctx_.screen;
    s.echo_route = false;
    // The position is kept from before the text goes out and put back afterwards, so writing the
    // line here does not move it.
    uint8_t row = s.cursor_row, column = s.cursor_column;
    if (s.output_redirected) {
      for (unsigned i = 0; i < e_.edit_length; ++i) put_char(ctx_, e_.edit_text[i]);
      e_.edit_cursor = e_.edit_length;
    } else {
      end_command();
    }
    e_.edit_done = true;
    s.cursor_row = row;
    s.cursor_column = column;
    s.echo_mode = false;
    s.held_255 = false;
  }

  void act(Command c, uint8_t code) {
    if (c == Command::Dropped) return;
    if (c == Command::Character) {
      add_character(code);
      return;
    }
    if (c == Command::LineFeed) {
      // Redirected input's byte 10 leaves the waiting group alone, so that lines ended
      // by 10 only still grow in groups of 16.
      e_.insert_mode = false;
      return;
    }
    enter_group();
    // Moving, cutting the line and ending it switch insert mode off; the rest keep it.
    if (move_or_cut(c)) e_.insert_mode = false;
    else edit_in_place(c);
  }

  // The commands after which insert mode is off; false for any other.
  bool move_or_cut(Command c) {
    unsigned len = e_.edit_length, cur = e_.edit_cursor;
    switch (c) {
      case Command::Left: left(); return true;
      case Command::Right:
        if (cur < len) right();
        else add_character(kSpace);
        return true;
      case Command::Home:
        // The redraw starts at the old cursor, not at 0: it writes the rest of the line and then
        // steps back over its full length.
        e_.edit_cursor = 0;
        redraw(cur, cur, len);
        return true;
      case Command::End: end_command(); return true;
      // From the end of "ab, cd" the cursor goes from 6 to 4, the next time over the blank and
      // comma to 0.
      case Command::WordLeft:
        while (e_.edit_cursor > 0 && !is_word_byte(e_.edit_text[e_.edit_cursor - 1])) left();
        while (e_.edit_cursor > 0 && is_word_byte(e_.edit_text[e_.edit_cursor - 1])) left();
        return true;
      case Command::WordRight:
        while (e_.edit_cursor < e_.edit_length && is_word_byte(e_.edit_text[e_.edit_cursor])) right();
        while (e_.edit_cursor < e_.edit_length && !is_word_byte(e_.edit_text[e_.edit_cursor])) right();
        return true;
      case Command::DeleteToEnd:
        e_.edit_length = e_.edit_cursor;
        redraw(cur, cur, len);
        return true;
      case Command::EraseLine:
        e_.edit_cursor = e_.edit_length = 0;
        redraw(0, cur, len);
        return true;
      case Command::Enter: enter(); return true;
      case Command::NoAction: return true;
      case Command::Interruption: interruption();
      default: return false;
    }
  }

  // The commands that leave insert mode as it is.
  void edit_in_place(Command c) {
    unsigned len = e_.edit_length, cur = e_.edit_cursor;
    switch (c) {
      case Command::Backspace:
        if (cur > 0) {
          remove_at(cur - 1);
          e_.edit_cursor = static_cast<uint16_t>(cur - 1);
          // The length passed is the old one, so that the freed last cell is blanked. At cursor 0
          // the branch below removes the first character instead.
          redraw(cur - 1, cur, len);
        } else if (len > 0) {
          remove_at(0);
          redraw(0, 0, len);
        }
        return;
      case Command::Delete:
        if (cur < len) {
          remove_at(cur);
          redraw(cur, cur, len);
        }
        return;
      case Command::Tab:
        // Counts from the start of the line, not the screen column: cursor 3 gives 5 spaces,
        // cursor 8 gives 8. Without insert mode they overwrite text.
        e_.typed_group.assign(kTabStop - cur % kTabStop, static_cast<char>(kSpace));
        enter_group();
        return;
      case Command::InsertToggle: e_.insert_mode = !e_.insert_mode; return;
      case Command::KeyLineToggle: toggle_key_line(ctx_); return;
      case Command::Refusal: ring_bell(ctx_); return;
      default: return;
    }
  }

  Context& ctx_;
  bool redirected_;
  EditLine e_;
};

}  // namespace

EditLine edit_line(Context& ctx) { return Editor(ctx).run(); }

}  // namespace spk
