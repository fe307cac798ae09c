/*
 * Queues a copy of the screen after a present or a bell, and hands copies out once a given cycle
 * has reached them. The base class acts first, so the copy holds its result.
 */
#include "platform/web/web_display.h"

namespace spk {

void WebDisplay::keep_image() {
  ScreenImage img;
  img.cycle = machine_.now_cycles();
  img.cells = cells_;
  img.width = width_;
  img.height = height_;
  img.cursor_row = cursor_row_;
  img.cursor_column = cursor_column_;
  img.cursor_visible = cursor_visible_;
  img.cursor_shape = cursor_shape_;
  img.bells = bells();
  ScreenImage compare = img;
  compare.cycle = last_.cycle;
  // Without kept_, a first image equal to the default one would be lost.
  if (kept_ && compare == last_) return;
  kept_ = true;
  last_ = img;
  images_.push_back(img);
}

void WebDisplay::present() {
  SimDisplay::present();
  keep_image();
}

void WebDisplay::ring_bell() {
  SimDisplay::ring_bell();
  keep_image();
}

std::optional<ScreenImage> WebDisplay::take_due(uint64_t cycle) {
  std::optional<ScreenImage> due;
  // Overtaken images are dropped: with 10, 20 and 30 queued, cycle 25 returns 20 and leaves 30.
  while (!images_.empty() && images_.front().cycle <= cycle) {
    due = std::move(images_.front());
    images_.pop_front();
  }
  return due;
}

std::optional<uint64_t> WebDisplay::next_due() const {
  if (images_.empty()) return std::nullopt;
  return images_.front().cycle;
}

}  // namespace spk
