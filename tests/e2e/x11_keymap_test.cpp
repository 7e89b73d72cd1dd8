// Keysyms to virtual keys and press text, and the text conversions of the X11 screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <X11/keysym.h>

#include "display/x11/keymap.h"

namespace x = plat::display::x11;

TEST(X11Keymap, VirtualKeysFromKeysyms) {
  struct Case {
    unsigned long base, withState;
    unsigned vk;
  } cases[] = {
      {XK_a, XK_A, 'A'},
      {XK_z, XK_z, 'Z'},
      {XK_5, XK_percent, '5'},
      {XK_F1, XK_F1, VK_F1},
      {XK_F12, XK_F12, VK_F12},
      {XK_KP_End, XK_KP_1, VK_NUMPAD0 + 1},  // NumLock on: the keypad digit
      {XK_KP_End, XK_KP_End, VK_END},        // NumLock off: movement
      {XK_KP_Insert, XK_KP_0, VK_NUMPAD0},
      {XK_KP_Delete, XK_KP_Decimal, VK_DECIMAL},
      {XK_KP_Enter, XK_KP_Enter, VK_RETURN},
      {XK_KP_Add, XK_KP_Add, VK_ADD},
      {XK_Prior, XK_Prior, VK_PRIOR},
      {XK_Next, XK_Next, VK_NEXT},
      {XK_ISO_Left_Tab, XK_ISO_Left_Tab, VK_TAB},
      {XK_Shift_R, XK_Shift_R, VK_SHIFT},
      {XK_Control_L, XK_Control_L, VK_CONTROL},
      {XK_Alt_L, XK_Meta_L, VK_MENU},
      {XK_minus, XK_underscore, VK_OEM_MINUS},
      {XK_equal, XK_plus, VK_OEM_PLUS},
      {XK_bracketleft, XK_braceleft, VK_OEM_4},
      {XK_apostrophe, XK_quotedbl, VK_OEM_7},
      {XK_grave, XK_asciitilde, VK_OEM_3},
      {XK_slash, XK_question, VK_OEM_2},
      {XK_less, XK_greater, 0xE2},      // the ISO key beside left Shift
      {0x10065E5, 0x10065E5, 0xE7},     // a character with no key of its own
      {XK_eacute, XK_Eacute, 0xE7},
      {0, 0, 0},  // no keysym
      {0x1008FF11, 0x1008FF11, 0},      // a media key: nothing for the program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(x::VirtualKey(c.base, c.withState), c.vk);
  }
}

TEST(X11Keymap, PressTextAsWindowsDeliversIt) {
  struct Case {
    unsigned vk;
    bool ctrl, alt;
    std::u16string looked, want;
  } cases[] = {
      {'A', false, false, u"a", u"a"},
      {'A', true, false, u"\x01", u"\x01"},
      {'Z', true, false, u"", u"\x1A"},
      {'Q', true, false, u"q", u"\x11"},
      {VK_BACK, false, false, u"\b", u"\x08"},
      {VK_TAB, false, false, u"", u"\x09"},
      {VK_RETURN, false, false, u"\r", u"\x0D"},
      {VK_ESCAPE, false, false, u"\x1b", u"\x1B"},
      {'5', true, false, u"5", u""},           // Ctrl+digit types nothing
      {VK_OEM_4, true, false, u"\x1b", u""},
      {VK_DELETE, false, false, u"\x7f", u""}, // Delete is a key, not a character
      {0xE7, false, false, u"日本", u"日本"},
      {'E', true, true, u"€", u"€"},           // AltGr arrives as Ctrl+Alt
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vk);
    EXPECT_TRUE(x::PressText(c.vk, c.ctrl, c.alt, c.looked) == c.want);
  }
}

TEST(X11Keymap, KeysymsToUnicode) {
  EXPECT_EQ(x::KeysymToUnicode(XK_a), U'a');
  EXPECT_EQ(x::KeysymToUnicode(XK_eacute), U'é');
  EXPECT_EQ(x::KeysymToUnicode(0x10065E5), U'日');
  EXPECT_EQ(x::KeysymToUnicode(0x101F600), U'\U0001F600');
  EXPECT_EQ(x::KeysymToUnicode(0x100D800), 0u);  // a surrogate is no character
  EXPECT_EQ(x::KeysymToUnicode(XK_Return), 0u);
}

TEST(X11Text, Utf8RoundTripsAndBadBytesBecomeReplacement) {
  std::string utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\r\n";
  std::u16string u = x::Utf8ToUtf16(utf8.data(), utf8.size());
  EXPECT_TRUE(u == u"aé日\U0001F600\r\n");
  EXPECT_EQ(x::Utf16ToUtf8(u), utf8);
  struct Case {
    std::string in;
    std::u16string want;
  } bad[] = {
      {"\xFF", u"\xFFFD"},
      {"a\xC3", u"a\xFFFD"},                 // cut short at the end
      {"\xC3(", u"\xFFFD("},                 // a lead without its continuation
      {"\xC0\xAF", u"\xFFFD\xFFFD"},         // overlong
      {"\xED\xA0\x80", u"\xFFFD"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD"},   // beyond U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.in);
    EXPECT_TRUE(x::Utf8ToUtf16(c.in.data(), c.in.size()) == c.want);
  }
  EXPECT_EQ(x::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate
  EXPECT_EQ(x::Utf16ToLatin1(u"café 日\U0001F600"), "caf\xE9 ??");
  EXPECT_TRUE(x::Latin1ToUtf16("\xE9\xFF", 2) == u"é\xFF");
}
