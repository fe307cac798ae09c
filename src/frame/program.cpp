#include "frame/program.h"

#include <cstdio>

#include "frame/break_poll.h"
#include "frame/error_codes.h"
#include "frame/message_table.h"
#include "screen/text_screen.h"
#include "sound/tone_output.h"

namespace spk {
namespace {

struct NormalEnd {};
struct Interruption {};

// The key prompt's short pause, in timer cycles (about 0.2 s).
constexpr uint64_t kPromptPauseCycles = kTimerHz / 5;

void cursor_to_next_row(ScreenState& s) {
  s.cursor_column = 1;
  if (s.cursor_row >= s.view_bottom)
    s.cursor_row = s.view_bottom;
  else
    ++s.cursor_row;
}

void key_prompt(Context& ctx) {
  console_line_end(ctx);
  print_message(ctx, err::kMsgPressAnyKey);
  ctx.machine.wait_until([] { return false; }, ctx.machine.now_cycles() + kPromptPauseCycles);
  {
    InterruptsOff off(ctx.machine);
    ctx.keyboard.discard_keys();
  }
  if (ctx.keyboard.present()) {
    ctx.keyboard.demand(KeyDemand::KeyPrompt);
    ctx.machine.wait_until([&] { return ctx.keyboard.key_waiting(); });
    InterruptsOff off(ctx.machine);
    ctx.keyboard.take_key();
  }
  console_line_end(ctx);
}

void finish_program(Context& ctx) {
  FrameState& f = ctx.frame;
  if (f.error_code < err::kFirstFatal) {
    shutdown_sound(ctx);
    if (f.error_code != 0 && !f.input_redirected && !ctx.screen.output_redirected) key_prompt(ctx);
    restore_screen(ctx);
  }
  InterruptsOff off(ctx.machine);
  ctx.keyboard.set_handlers(KeyboardHandlers{});
  ctx.machine.set_tick_hook(nullptr);
}

}  // namespace

void console_text(Context& ctx, std::string_view bytes) {
  ScreenState& s = ctx.screen;
  if (s.output_redirected) {
    ctx.console.write_output(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    s.redirected_column = static_cast<uint8_t>(std::min<size_t>(255, s.redirected_column + bytes.size()));
    return;
  }
  for (char c : bytes) {
    if (s.cursor_column > s.width) cursor_to_next_row(s);
    int row = s.cursor_row < 1 ? 1 : (s.cursor_row > s.height ? s.height : s.cursor_row);
    ctx.display.cell(row, s.cursor_column).glyph = static_cast<uint8_t>(c);
    ++s.cursor_column;
  }
  ctx.display.set_cursor(s.cursor_row, std::min<int>(s.cursor_column, s.width));
}

void console_line_end(Context& ctx) {
  ScreenState& s = ctx.screen;
  if (s.output_redirected) {
    const uint8_t crlf[2] = {13, 10};
    ctx.console.write_output(crlf, 2);
    s.redirected_column = 1;
  }
  cursor_to_next_row(s);
  if (!s.output_redirected) ctx.display.set_cursor(s.cursor_row, s.cursor_column);
}

void print_message(Context& ctx, uint16_t id) {
  console_text(ctx, MessageTable::standard().text_for(id));
}

void report_error(Context& ctx, uint16_t code) {
  ctx.frame.error_code = code;
  ctx.screen.echo_mode = ctx.screen.echo_route = ctx.screen.held_255 = false;
  console_line_end(ctx);
  print_message(ctx, code);
  if (code < err::kFirstFatal) {
    print_message(ctx, err::kMsgIn);
    print_message(ctx, err::kMsgModule);
    console_text(ctx, kModuleName);
    print_message(ctx, err::kMsgAtAddress);
    char location[16];
    std::snprintf(location, sizeof location, "%04X:%04X", ctx.call_site.segment, ctx.call_site.offset);
    console_text(ctx, location);
  }
  console_line_end(ctx);
}

void end_program(Context& ctx, const Where& where) {
  ctx.enter(where);
  throw NormalEnd{};
}

void interrupt_program(Context& ctx) {
  {
    InterruptsOff off(ctx.machine);
    ctx.keyboard.discard_keys();
  }
  ctx.frame.error_code = err::kMsgInterrupted;
  print_message(ctx, err::kMsgInterrupted);
  throw Interruption{};
}

int start_program(Context& ctx, const ShowRoutine& show) {
  try {
    try {
      init_screen(ctx);
      ctx.frame.input_redirected = ctx.console.input_redirected();
      reset_sound(ctx);
      {
        InterruptsOff off(ctx.machine);
        install_keyboard_handlers(ctx);
        ctx.frame.print_key_trapped = true;
        ctx.frame.pause_key_trapped = true;
        ctx.frame.break_key_trapped = false;
      }
      show(ctx);
      end_program(ctx);
    } catch (const NormalEnd&) {
      ctx.frame.error_code = 0;
    } catch (const Interruption&) {
    } catch (const RunTimeError& e) {
      report_error(ctx, e.code);
    } catch (const TrappedError& e) {
      report_error(ctx, e.code);
    }
    finish_program(ctx);
  } catch (const RunTimeError&) {
    // A failure inside the end sequence itself: give back what can be given back.
    shutdown_sound(ctx);
    restore_screen(ctx);
  }
  return 0;
}

}  // namespace spk
