/*
 * Walks the message table byte by byte, looks texts up by id and prints them through
 * print_message. The block is an eight-byte signature, then entries of a two-byte id and a
 * zero-ended text, then FFFFh as end mark.
 */
#include "core/message_table.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace spk {
namespace {

TEST(MessageTable, StoredAsOneBlock) {
  auto block = MessageTable::standard().block();
  // Signature and end mark alone take 10 bytes, so a larger block holds at least one entry.
  ASSERT_GT(block.size(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 8), "<<FMSG>>");
  EXPECT_EQ(block[block.size() - 2], 0xFF);
  EXPECT_EQ(block[block.size() - 1], 0xFF);
  // First entry: id 1005h, low byte first, text ending in 0.
  EXPECT_EQ(block[8], 0x05);
  EXPECT_EQ(block[9], 0x10);
  // Ids ascend.
  size_t i = 8;
  // Starting at -1 lets any first id pass; after that each must be greater than the last, which
  // also rules out duplicates.
  int last = -1;
  while (true) {
    int id = block[i] | (block[i + 1] << 8);
    if (id == 0xFFFF) break;
    EXPECT_GT(id, last);
    last = id;
    i += 2;
    while (block[i] != 0) ++i;
    ++i;
  }
}

TEST(MessageTable, FindsTextsById) {
  const auto& t = MessageTable::standard();
  struct { uint16_t id; const char* text; } cases[] = {
      {0x1005, "Unzul\x84ssiger Funktionsaufruf"},
      {0x1006, "\x9A" "berlauf"},
      {0x103E, "Eingabe nach Dateiende"},
      {0x8000, "Korrigieren Sie die Eingabe"},
      {0x8007, "Beliebige Taste zum Fortsetzen dr\x81" "cken"},
      {0x800D, "*Unterbrochen*"},
      {0x9000, "Zeichenkettenbereich besch\x84" "digt"},
      {0x9800, "DOS 2.10 oder h\x94here Version erforderlich"},
  };
  for (auto c : cases) {
    auto text = t.find_message(c.id);
    ASSERT_TRUE(text) << std::hex << c.id;
    EXPECT_EQ(*text, c.text);
  }
  // FFFFh is the end mark and must not be found as a message.
  EXPECT_FALSE(t.find_message(0x1001));
  EXPECT_FALSE(t.find_message(0xFFFF));
}

// The search for 1002h passes the only entry and has to stop at the span's size.
TEST(MessageTable, ATableWithoutEndMarkEndsAtItsEnd) {
  const uint8_t block[] = {'<', '<', 'F', 'M', 'S', 'G', '>', '>', 0x01, 0x10, 'a', 0};
  MessageTable t{std::span<const uint8_t>(block)};
  EXPECT_EQ(*t.find_message(0x1001), "a");
  EXPECT_FALSE(t.find_message(0x1002));
}

class PrintMessage : public test::SimTest {};

TEST_F(PrintMessage, ErrorNumbersWithoutTextUseTheFallback) {
  rig.console.redirect_output();
  start_services();
  // Error 5 has the text stored under 1005h; these three numbers have none.
  for (uint16_t id : {1, 8, 100}) print_message(ctx, id);
  print_message(ctx, 5);
  EXPECT_EQ(rig.console.output(),
            "Fehler kann nicht ausgegeben werden"
            "Fehler kann nicht ausgegeben werden"
            "Fehler kann nicht ausgegeben werden"
            "Unzul\x84ssiger Funktionsaufruf");
}

}  // namespace
}  // namespace spk
