// The two stored settings: what start-up makes of each stored form.
#include "app_harness.h"

using namespace harness;

namespace {

LOGFONTW StockDescription() {
  LOGFONTW lf;
  // Zeroed before the call, so that bytes GetObjectW leaves alone are zero when SameFont compares
  // them.
  memset(&lf, 0, sizeof lf);
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  return lf;
}

// Compares raw bytes, so the face name's units after its terminator count too; both structures
// must be filled the same way beyond the visible fields.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) { return memcmp(&a, &b, sizeof a) == 0; }

DWORD EditorStyle() { return DWORD(GetWindowLongW(g_app.hwndEdit, GWL_STYLE)); }

const DWORD kWrap = 0x50200144u;
// Equals kWrap with the bits 0x00100080 added; comparing the whole style also catches a change in
// any other bit.
const DWORD kNoWrap = 0x503001C4u;

TEST(Settings, NoKeyGivesWordWrapAndTheStockFont) {
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(g_app.noWordWrap, 0);
  EXPECT_EQ(EditorStyle(), kWrap);
  EXPECT_EQ(g_app.hFont, HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_TRUE(SameFont(g_app.logFont, StockDescription()));
  DWORD type;
  std::vector<BYTE> data;
  EXPECT_FALSE(ReadValue(u"FontInfo", &type, &data)) << "reading writes nothing";
}

TEST(Settings, StoredFontAndNoWordWrap) {
  LOGFONTW lf = MakeFont(-24, 700, 1, u"Sans");
  WriteValue(u"FontInfo", REG_BINARY, &lf, sizeof lf);
  DWORD one = 1;
  WriteValue(u"NoWordWrap", REG_DWORD, &one, 4);
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_TRUE(SameFont(g_app.logFont, lf));
  EXPECT_EQ(g_app.noWordWrap, 1);
  EXPECT_EQ(EditorStyle(), kNoWrap);
  EXPECT_NE(g_app.hFont, HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_EQ(HFONT(SendMessageW(g_app.hwndEdit, WM_GETFONT, 0, 0)), g_app.hFont);
}

TEST(Settings, NoWordWrapOfTwoCountsAsOff) {
  // A full FontInfo has to be there, since NoWordWrap is not read without one.
  LOGFONTW lf = MakeFont(-20, 400, 0, u"Sans");
  WriteValue(u"FontInfo", REG_BINARY, &lf, sizeof lf);
  DWORD two = 2;
  WriteValue(u"NoWordWrap", REG_DWORD, &two, 4);
  ASSERT_EQ(Start(nullptr), 1);
  // The stored 2 is kept as it is, not reduced to 1, while the style is the same as for 1.
  EXPECT_EQ(g_app.noWordWrap, 2);
  EXPECT_EQ(EditorStyle(), kNoWrap);
}

TEST(Settings, NoWordWrapWithoutFontInfoIsIgnored) {
  DWORD one = 1;
  WriteValue(u"NoWordWrap", REG_DWORD, &one, 4);
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(g_app.noWordWrap, 0);
  EXPECT_EQ(EditorStyle(), kWrap);
}

TEST(Settings, FontInfoWithoutNoWordWrap) {
  LOGFONTW lf = MakeFont(-18, 400, 0, u"Sans");
  WriteValue(u"FontInfo", REG_BINARY, &lf, sizeof lf);
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_TRUE(SameFont(g_app.logFont, lf));
  EXPECT_EQ(EditorStyle(), kWrap);
}

TEST(Settings, FontInfoOf93BytesCountsAsMissing) {
  BYTE bytes[93];
  LOGFONTW lf = MakeFont(-30, 700, 0, u"Sans");
  // The first 92 bytes are a complete LOGFONTW and byte 93 is surplus, so only the length can make
  // start-up reject the value.
  memcpy(bytes, &lf, 92);
  bytes[92] = 7;
  WriteValue(u"FontInfo", REG_BINARY, bytes, 93);
  DWORD one = 1;
  WriteValue(u"NoWordWrap", REG_DWORD, &one, 4);
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(g_app.noWordWrap, 0) << "NoWordWrap is not read after a failed FontInfo";
  EXPECT_EQ(EditorStyle(), kWrap);
  EXPECT_EQ(g_app.hFont, HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_TRUE(SameFont(g_app.logFont, StockDescription()));
}

TEST(Settings, FontInfoOfFourBytesTakesTheHeightOnly) {
  // lfHeight is the first member of LOGFONTW and four bytes long, so these bytes fill it and the
  // rest is expected to stay zero.
  LONG height = -22;
  WriteValue(u"FontInfo", REG_BINARY, &height, 4);
  ASSERT_EQ(Start(nullptr), 1);
  LOGFONTW expected;
  memset(&expected, 0, sizeof expected);
  expected.lfHeight = -22;
  EXPECT_TRUE(SameFont(g_app.logFont, expected));
  EXPECT_NE(g_app.hFont, HFONT(GetStockObject(SYSTEM_FONT)));
}

TEST(Settings, StoredZeroHeightAndWidthKeepTheStockFont) {
  // The value has its full length, unlike the 93-byte case, so it is the zero size that leads back
  // to the stock font and its description.
  LOGFONTW lf = MakeFont(0, 700, 1, u"Sans");
  WriteValue(u"FontInfo", REG_BINARY, &lf, sizeof lf);
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(g_app.hFont, HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_TRUE(SameFont(g_app.logFont, StockDescription()));
}

TEST(Settings, SaveWritesBothValuesInTheirLayouts) {
  ASSERT_EQ(Start(nullptr), 1);
  // Changed in memory only, so the 1 read back below can come only from SaveSettings.
  g_app.noWordWrap = 1;
  SaveSettings();
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(u"FontInfo", &type, &data));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  // An ASSERT, because the memcmp below reads 92 bytes from the vector.
  ASSERT_EQ(data.size(), 92u);
  EXPECT_EQ(memcmp(data.data(), &g_app.logFont, 92), 0);
  ASSERT_TRUE(ReadValue(u"NoWordWrap", &type, &data));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data, (std::vector<BYTE>{1, 0, 0, 0}));
}

}  // namespace
