// speakertest in a web page: the show on the page's machine, its sound on the page's
// audio output, its screen as text in the page, its keys from the page's key events.
// The script's waits sleep on the browser's event loop (Asyncify): the page wakes the
// show when the audio output has played another chunk, a key arrives or a timer ends.
#include <emscripten.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/program.h"
#include "platform/cp437.h"
#include "platform/web/browser_keys.h"
#include "rig/web_rig.h"
#include "script/show.h"

// clang-format off
EM_ASYNC_JS(int, page_wait_for_start, (), { return await SpeakerPage.waitForStart(); });
EM_ASYNC_JS(void, page_wait_for_again, (), { await SpeakerPage.waitForAgain(); });
EM_ASYNC_JS(void, page_sleep, (double shown_ms, double refill_ms), { await SpeakerPage.sleep(shown_ms, refill_ms); });
EM_JS(int, page_lead, (), { return SpeakerPage.lead; });
EM_JS(int, page_mark, (), { return SpeakerPage.mark; });
EM_JS(int, page_key_lead, (), { return SpeakerPage.keyLead; });
EM_JS(int, page_key_mark, (), { return SpeakerPage.keyMark; });
EM_JS(void, page_pace, (int mark), { SpeakerPage.pace(mark); });
EM_JS(double, page_run_base, (), { return SpeakerPage.runBase(); });
EM_JS(double, page_played, (), { return SpeakerPage.played(); });
EM_JS(int, page_time_of_day, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
});
EM_JS(void, page_post_samples, (const float* p, int n), { SpeakerPage.postSamples(HEAPF32.subarray(p >> 2, (p >> 2) + n)); });
EM_JS(int, page_next_key, (char* code, char* key, int size), { return SpeakerPage.nextKey(code, key, size); });
EM_JS(void, page_set_glyphs, (const int* table), { SpeakerPage.setGlyphs(HEAP32.subarray(table >> 2, (table >> 2) + 256)); });
EM_JS(void, page_draw, (const uint8_t* cells, int width, int height, int row, int column, int visible, int shape, int bells), {
  SpeakerPage.draw(HEAPU8.subarray(cells, cells + width * height * 2), width, height, row, column, visible, shape, bells);
});
EM_JS(void, page_printer, (const char* bytes, int n), { SpeakerPage.printer(HEAPU8.slice(bytes, bytes + n)); });
EM_JS(void, page_running, (int on), { SpeakerPage.running(on); });
EM_JS(void, page_mode, (int mode), { SpeakerPage.mode(mode); });
EM_JS(int, page_take_stop, (), { return SpeakerPage.takeStop(); });
EM_JS(void, page_finished, (const char* trace, int start, int dropped), { SpeakerPage.finished(UTF8ToString(trace), start, dropped); });
// clang-format on

namespace {

// What the show reads now, for the page's on-screen keys (page.js numbers them alike).
enum class Reading : int { Unsaid = 0, Nothing = 1, Line = 2, Key = 3 };

// A key the page passes by its key-script name (an on-screen key), not as a browser key.
constexpr int kNamedKey = 32;

class Page {
 public:
  // The output is fed at the sweeping pace, and at the reading pace while the show
  // reads keys (a key happens where the decided timeline ends).
  Page(unsigned rate, spk::WebRig::Pace sweeping, spk::WebRig::Pace reading)
      : rig_(rate, sweeping), sweeping_(sweeping), reading_(reading), base_(page_run_base()) {
    rig_.machine.set_gate([this] { return rig_.gate(); }, [this](uint64_t) { idle(); });
  }

  void run() {
    start_ = page_time_of_day();
    rig_.machine.set_start_time_of_day(static_cast<uint32_t>(start_));
    page_running(1);
    int code = spk::start_program(rig_.ctx, spk::run_test_show);
    page_running(0);
    rig_.display.present();
    rig_.trace.add(rig_.machine.now_cycles(), "exit " + std::to_string(code));
    // The last screens appear when what came before them has been heard.
    while (rig_.display.next_due()) idle();
    post_samples();
    std::string trace;
    for (const auto& l : rig_.trace.lines()) trace += std::to_string(l.cycles) + " " + l.text + "\n";
    page_finished(trace.c_str(), start_, static_cast<int>(rig_.tone.dropped()));
  }

 private:
  // Nothing may run now: render what the output asked for, post it once it is all
  // rendered, show the screens that the output has played up to, and sleep until the page
  // has news (the output asks for more, a key, a screen's time).
  void idle() {
    if (uint64_t n = rig_.render_due()) {
      size_t at = samples_.size();
      samples_.resize(at + n);
      rig_.tone.render(samples_.data() + at, n);
    }
    show_due_screens();
    note_reading();
    if (rig_.render_due() == 0) {
      post_samples();
      page_sleep(ms_until(next_shown()), ms_until(rig_.played_for_refill()));
    }
    double played = page_played() - base_;
    if (played > 0) rig_.played(static_cast<uint64_t>(played));
    take_keys();
    if (page_take_stop()) serve_stop();
    if (rig_.console.printer().size() != printer_shown_) {
      printer_shown_ = rig_.console.printer().size();
      page_printer(rig_.console.printer().data(), static_cast<int>(printer_shown_));
    }
  }

  void post_samples() {
    if (samples_.empty()) return;
    page_post_samples(samples_.data(), static_cast<int>(samples_.size()));
    samples_.clear();
  }

  // The sample whose playing shows the next screen or reading, if any is waiting.
  std::optional<uint64_t> next_shown() const {
    std::optional<uint64_t> cycle = rig_.display.next_due();
    if (!readings_.empty()) cycle = std::min(cycle.value_or(readings_.front().first), readings_.front().first);
    if (!cycle) return std::nullopt;
    return (*cycle * rig_.tone.rate() + spk::kTimerHz - 1) / spk::kTimerHz;
  }

  // Milliseconds until the output plays the sample (-1: never asked).
  double ms_until(std::optional<uint64_t> sample) const {
    if (!sample) return -1;
    return std::max(0.0, (static_cast<double>(*sample) + base_ - page_played()) * 1000.0 / rig_.tone.rate());
  }

  // What the show reads, kept with its time, and shown when the output has played up to
  // it, with the screen.
  void note_reading() {
    const spk::WebKeyboard& k = rig_.keyboard;
    Reading now = Reading::Nothing;
    // A pause ends at the next ordinary key, whatever the show was reading.
    if (rig_.ctx.frame.paused)
      now = Reading::Key;
    else if (k.last_demand() == spk::KeyDemand::LineEditor)
      now = Reading::Line;
    else if (rig_.ctx.key_wait.waiting || k.last_demand() == spk::KeyDemand::KeyPrompt)
      now = Reading::Key;
    if (now != noted_) {
      noted_ = now;
      readings_.push_back({rig_.machine.now_cycles(), now});
      rig_.set_pace(now == Reading::Nothing ? sweeping_ : reading_);
      page_pace(static_cast<int>(rig_.pace().mark));
    }
    while (!readings_.empty() && readings_.front().first <= rig_.played_cycles()) {
      page_mode(static_cast<int>(readings_.front().second));
      readings_.pop_front();
    }
  }

  // The page's stop, the host's key on the page: the show ends through its end
  // sequence, from its next wait, as the terminal program's host key ends it.
  void serve_stop() {
    if (stop_scheduled_) return;
    stop_scheduled_ = true;
    rig_.machine.at(rig_.gate(), [this] {
      rig_.trace.add(rig_.machine.now_cycles(), "stop");
      throw spk::HostKeyEnd{};
    });
  }

  void show_due_screens() {
    auto img = rig_.display.take_due(rig_.played_cycles());
    if (!img) return;
    std::vector<uint8_t> cells;
    cells.reserve(static_cast<size_t>(img->width * img->height * 2));
    for (int r = 0; r < img->height; ++r)
      for (int c = 0; c < img->width; ++c) {
        cells.push_back(img->cells[r][c].glyph);
        cells.push_back(img->cells[r][c].attribute);
      }
    page_draw(cells.data(), img->width, img->height, img->cursor_row, img->cursor_column, img->cursor_visible,
              static_cast<int>(img->cursor_shape), static_cast<int>(img->bells));
  }

  void take_keys() {
    char code[64], key[64];
    while (true) {
      int flags = page_next_key(code, key, sizeof code);
      if (flags == 0) return;
      if (flags & kNamedKey) {
        rig_.key(code);
        continue;
      }
      spk::BrowserKey k{code, key, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0};
      rig_.key(spk::pc_key_name(k));
    }
  }

  spk::WebRig rig_;
  spk::WebRig::Pace sweeping_, reading_;
  double base_;
  int start_ = 0;
  size_t printer_shown_ = 0;
  Reading noted_ = Reading::Unsaid;
  std::deque<std::pair<uint64_t, Reading>> readings_;
  bool stop_scheduled_ = false;
  std::vector<float> samples_;
};

}  // namespace

int main() {
  std::vector<int> glyphs(256);
  for (int b = 0; b < 256; ++b) glyphs[b] = static_cast<int>(spk::cp437::to_unicode(static_cast<uint8_t>(b)));
  page_set_glyphs(glyphs.data());
  unsigned rate = static_cast<unsigned>(page_wait_for_start());
  auto pace = [](int lead, int mark) { return spk::WebRig::Pace{static_cast<uint64_t>(lead), static_cast<uint64_t>(mark)}; };
  while (true) {
    auto page = std::make_unique<Page>(rate, pace(page_lead(), page_mark()), pace(page_key_lead(), page_key_mark()));
    page->run();
    page.reset();
    page_wait_for_again();
  }
}
