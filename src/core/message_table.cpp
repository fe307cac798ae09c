/*
 * Builds the numbered messages into one byte block and finds texts in it by walking from entry to
 * entry. The block is built at the first call of standard() and kept for the rest of the run;
 * lookups return views into it without copying. On top of find_message, text_for adds the mapping
 * of plain error numbers and the fallback text.
 */
#include "core/message_table.h"

#include <string>
#include <utility>
#include <vector>

namespace spk {
namespace {

// Texts in code page 437 (0x81 ü, 0x84 ä, 0x94 ö, 0x9A Ü, 0xE1 ß).
const std::pair<uint16_t, const char*> kEntries[] = {
    {0x1005, "Unzul\x84ssiger Funktionsaufruf"},
    {0x1006, "\x9A" "berlauf"},
    {0x1007, "Speicherkapazit\x84t reicht nicht aus"},
    {0x100B, "Division durch Null"},
    {0x100D, "Unvertr\x84gliche Datentypen"},
    {0x100E, "Platz f\x81r Zeichenkette nicht ausreichend"},
    {0x1010, "Zeichenkettenformel zu umfangreich"},
    {0x1018, "Laufzeitfehler am Ger\x84t"},
    {0x1019, "Ger\x84" "tefehler"},
    {0x101B, "Papier zu Ende"},
    {0x1039, "Ger\x84te-E/A-Fehler"},
    {0x103E, "Eingabe nach Dateiende"},
    {0x1044, "Ger\x84t nicht verf\x81gbar"},
    {0x1046, "Zugriff nicht gestattet"},
    {0x1047, "Diskette nicht bereit"},
    {0x1048, "Datentr\x84gerfehler"},
    {0x10FF, "Fehler kann nicht ausgegeben werden"},
    {0x8000, "Korrigieren Sie die Eingabe"},
    {0x8007, "Beliebige Taste zum Fortsetzen dr\x81" "cken"},
    {0x8008, " in "},
    {0x800B, "Modul "},
    {0x800C, " an Adresse "},
    {0x800D, "*Unterbrochen*"},
    {0x9000, "Zeichenkettenbereich besch\x84" "digt"},
    {0x9007, "Au\xE1" "erhalb des Stapelbereichs"},
    {0x9800, "DOS 2.10 oder h\x94here Version erforderlich"},
    {0x9802, "Speicherkapazit\x84t reicht nicht aus"},
    {0x9803, "DOS-Speicherbereich Fehler"},
    {0x9804, "Far Heap besch\x84" "digt"},
};

std::vector<uint8_t> build_block() {
  std::vector<uint8_t> b;
  for (char c : std::string("<<FMSG>>")) b.push_back(static_cast<uint8_t>(c));
  for (const auto& [id, text] : kEntries) {
    b.push_back(static_cast<uint8_t>(id & 0xFF));
    b.push_back(static_cast<uint8_t>(id >> 8));
    for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
    b.push_back(0);
  }
  // The id FFFFh ends the walk, so no message may use it.
  b.push_back(0xFF);
  b.push_back(0xFF);
  return b;
}

}  // namespace

const MessageTable& MessageTable::standard() {
  // Both are static because the table holds only a span: the block must be built first and stay
  // alive as long as the table.
  static const std::vector<uint8_t> block = build_block();
  static const MessageTable table{std::span<const uint8_t>(block)};
  return table;
}

std::optional<std::string_view> MessageTable::find_message(uint16_t id) const {
  // Skips the 8-byte signature. The loop also stops when fewer than two bytes remain, so a block
  // without an end mark still gives nothing for an unknown id.
  size_t i = 8;
  while (i + 1 < block_.size()) {
    uint16_t entry = static_cast<uint16_t>(block_[i] | (block_[i + 1] << 8));
    if (entry == 0xFFFF) return std::nullopt;
    size_t start = i + 2, end = start;
    while (end < block_.size() && block_[end] != 0) ++end;
    if (entry == id)
      return std::string_view(reinterpret_cast<const char*>(block_.data() + start), end - start);
    i = end + 1;
  }
  return std::nullopt;
}

std::string_view MessageTable::text_for(uint16_t code) const {
  // Error 5 has high byte 0 and becomes 1005h; 800Dh is looked up as it stands. Error 12 becomes
  // 100Ch, which has no entry, and ends at 10FFh.
  if ((code >> 8) == 0) code = static_cast<uint16_t>(0x1000 + code);
  if (auto text = find_message(code)) return *text;
  return find_message(0x10FF).value_or("");
}

}  // namespace spk
