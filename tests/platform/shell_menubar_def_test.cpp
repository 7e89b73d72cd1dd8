// The menu-bar definition rows, read from the bytes the resource compiler writes.
#include <gtest/gtest.h>

#include <vector>

#include "shell/menubar_def.h"

using plat::shell::ParseMenuBarDef;

// Checks ParseMenuBarDef against literal little-endian bytes: a four-byte head with menu id and
// button count, then 14 bytes per button. In the first row FE FF reads as image -2, signed, and 41
// 9C as command 0x9C41, or 40001.
TEST(MenuBarDef, ReadsTheTwoButtonBar) {
  const std::vector<uint8_t> bytes = {0x66, 0x00, 0x02, 0x00, 0xFE, 0xFF, 0x41, 0x9C, 0x04, 0x00, 0x18,
                                      0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x42, 0x9C,
                                      0x04, 0x00, 0x18, 0x00, 0x69, 0x00, 0x00, 0x00, 0x01, 0x00};
  auto def = ParseMenuBarDef(bytes);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->menuId, 102);
  ASSERT_EQ(def->buttons.size(), 2u);
  EXPECT_EQ(def->buttons[0].image, -2);
  EXPECT_EQ(def->buttons[0].command, 40001);
  EXPECT_EQ(def->buttons[0].state, 0x04);
  EXPECT_EQ(def->buttons[0].style, 0x18);
  EXPECT_EQ(def->buttons[0].labelId, 104);
  EXPECT_EQ(def->buttons[0].dropIndex, 0);
  EXPECT_EQ(def->buttons[1].command, 40002);
  EXPECT_EQ(def->buttons[1].labelId, 105);
  EXPECT_EQ(def->buttons[1].dropIndex, 1);
}

TEST(MenuBarDef, RefusesTruncatedDefinitions) {
  EXPECT_FALSE(ParseMenuBarDef(std::vector<uint8_t>{}));
  EXPECT_FALSE(ParseMenuBarDef(std::vector<uint8_t>{0x66, 0x00, 0x02}));
  // One byte less than a head and two rows: 4 + 28 - 1 = 31. The count set next asks for both
  // rows, so the second is incomplete.
  std::vector<uint8_t> oneShort(4 + 2 * 14 - 1, 0);
  oneShort[2] = 2;
  EXPECT_FALSE(ParseMenuBarDef(oneShort));
  // A head that announces no buttons is complete, and gives an empty list instead of a failure.
  std::vector<uint8_t> empty = {0x66, 0x00, 0x00, 0x00};
  auto def = ParseMenuBarDef(empty);
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->buttons.empty());
}
