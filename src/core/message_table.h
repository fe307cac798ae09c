// The numbered messages, stored as one block: "<<FMSG>>", then per entry the id (low
// byte first), the code page 437 text and a 0 byte, and last the id FFFFh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace spk {

class MessageTable {
 public:
  // The program's own table.
  static const MessageTable& standard();

  explicit MessageTable(std::span<const uint8_t> block) : block_(block) {}

  // The text of the first entry with this id, or nothing.
  std::optional<std::string_view> find_message(uint16_t id) const;
  // The text an error code or message id is shown with: an error number n (high byte 0)
  // as id 1000h + n, an id without an entry as "Fehler kann nicht ausgegeben werden".
  std::string_view text_for(uint16_t code) const;
  std::span<const uint8_t> block() const { return block_; }

 private:
  std::span<const uint8_t> block_;
};

}  // namespace spk
