/*
 * Runs a show between its set-up and its end sequence. The ways out arrive as exceptions, which
 * are sorted in one place and leave their result in the frame's error code; the end sequence reads
 * that code to choose its steps.
 */
#include "frame/program.h"

#include <cstdio>

#include "core/error_codes.h"
#include "core/program_end.h"
#include "frame/keyboard_handlers.h"
#include "screen/console_output.h"
#include "screen/text_screen.h"
#include "sound/tone_output.h"

namespace spk {
namespace {

// The key prompt's short pause, in timer cycles (about 0.2 s).
constexpr uint64_t kPromptPauseCycles = kTimerHz / 5;

void key_prompt(Context& ctx) {
  console_line_end(ctx);
  print_message(ctx, err::kMsgPressAnyKey);
  // The condition is never true, so only the deadline ends this wait.
  ctx.machine.wait_until([] { return false; }, ctx.machine.now_cycles() + kPromptPauseCycles);
  {
    // Keys typed before or during the pause are dropped, so that they can't answer the prompt.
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
  // From kFirstFatal on, sound and screen are left as they are; the handlers and the tick hook are
  // removed in either case.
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

void report_error(Context& ctx, uint16_t code) {
  // Stored before anything is printed, since finish_program decides by it.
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
    // Segment 1 and offset 42 give "0001:002A".
    std::snprintf(location, sizeof location, "%04X:%04X", ctx.call_site.segment, ctx.call_site.offset);
    console_text(ctx, location);
  }
  console_line_end(ctx);
}

int start_program(Context& ctx, const ShowRoutine& show) {
  // The outer try is needed because the inner handlers don't catch what report_error or
  // finish_program throws.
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
      }
      show(ctx);
      // Throws NormalEnd, so a show that simply returns ends like one that calls it.
      end_program(ctx);
    } catch (const NormalEnd&) {
      ctx.frame.error_code = 0;
    } catch (const HostKeyEnd&) {
      ctx.frame.error_code = 0;
    } catch (const Interruption&) {
      print_message(ctx, err::kMsgInterrupted);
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
  } catch (const HostKeyEnd&) {
    // The host key during the key prompt: the end sequence again, without the prompt.
    ctx.frame.error_code = 0;
    finish_program(ctx);
  }
  return 0;
}

}  // namespace spk
