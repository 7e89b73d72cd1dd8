// Keysyms to virtual keys and press text, and the small text conversions the X side needs.
#include "display/x11/keymap.h"

#include <windows.h>
#include <X11/keysym.h>

namespace plat::display::x11 {
namespace {

// Translates X key presses into Windows terms and converts text between UTF-8, UTF-16 and Latin-1.
// VirtualKey runs a key's two keysyms through the MapOne table and falls back to KeysymToUnicode
// to tell a key that types a character from one with no equivalent. PressText needs the resulting
// virtual key, so it comes after that lookup. Nothing here keeps state between calls, and text
// that cannot be converted is replaced by a substitute character, not reported.
constexpr unsigned kVkOem102 = 0xE2;

bool IsKeypad(unsigned long ks) { return ks >= XK_KP_Space && ks <= XK_KP_9; }

// Zero means no mapping, which VirtualKey relies on to try its other keysym. Both cases of a
// letter share one code: XK_c and XK_C each give 'A' + 2, which is 'C'.
unsigned MapOne(unsigned long ks) {
  if (ks >= XK_a && ks <= XK_z) return 'A' + unsigned(ks - XK_a);
  if (ks >= XK_A && ks <= XK_Z) return 'A' + unsigned(ks - XK_A);
  if (ks >= XK_0 && ks <= XK_9) return '0' + unsigned(ks - XK_0);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return VK_NUMPAD0 + unsigned(ks - XK_KP_0);
  if (ks >= XK_F1 && ks <= XK_F24) return VK_F1 + unsigned(ks - XK_F1);
  switch (ks) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return VK_TAB;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: case XK_KP_Space: return VK_SPACE;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_KP_Begin: case XK_Clear: return VK_CLEAR;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Separator: return VK_SEPARATOR;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return 0x91;
    case XK_Pause: return VK_PAUSE;
    case XK_Print: return 0x2C;
    case XK_semicolon: case XK_colon: return VK_OEM_1;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    // VirtualKey claims an unshifted < before it calls MapOne, so XK_less gets here only as the
    // shifted keysym.
    case XK_comma: case XK_less: return VK_OEM_COMMA;
    case XK_minus: case XK_underscore: return VK_OEM_MINUS;
    case XK_period: case XK_greater: return VK_OEM_PERIOD;
    case XK_slash: case XK_question: return VK_OEM_2;
    case XK_grave: case XK_asciitilde: return VK_OEM_3;
    case XK_bracketleft: case XK_braceleft: return VK_OEM_4;
    case XK_backslash: case XK_bar: return VK_OEM_5;
    case XK_bracketright: case XK_braceright: return VK_OEM_6;
    case XK_apostrophe: case XK_quotedbl: return VK_OEM_7;
    default: return 0;
  }
}

}  // namespace

unsigned VirtualKey(unsigned long base, unsigned long shifted) {
  // The ISO key beside the left Shift carries < and > unshifted; on US boards they are shifted , and .
  if (base == XK_less || base == XK_greater) return kVkOem102;
  // The keypad follows NumLock (digits or movement), everything else the key's own legend.
  if (IsKeypad(base) || IsKeypad(shifted)) {
    // The shifted keysym carries the NumLock state, so it goes first: base XK_KP_Home with shifted
    // XK_KP_7 gives VK_NUMPAD7, while XK_KP_Home for both gives VK_HOME.
    if (unsigned vk = MapOne(shifted)) return vk;
    return MapOne(base);
  }
  // Here base goes first, so Shift does not change the key's identity: XK_1 with XK_exclam stays
  // '1'.
  if (unsigned vk = MapOne(base)) return vk;
  if (unsigned vk = MapOne(shifted)) return vk;
  if (KeysymToUnicode(base) || KeysymToUnicode(shifted)) {
    // A key typing a character outside the keyboard's legends (a national layout, a key a
    // tool remapped): Windows' packet key.
    return kVkPacket;
  }
  return 0;
}

std::u16string PressText(unsigned vk, bool ctrl, bool alt, const std::u16string& lookedUp) {
  // Tested before the modifiers, so these four keys give their control character even with Ctrl or
  // Alt held.
  switch (vk) {
    case VK_BACK: return u"\x08";
    case VK_TAB: return u"\x09";
    case VK_RETURN: return u"\x0D";
    case VK_ESCAPE: return u"\x1B";
    default: break;
  }
  // Ctrl alone turns 'C' into 3 and leaves non-letters without text. Ctrl with Alt goes on to the
  // looked-up text, so characters typed with that combination survive.
  if (ctrl && !alt) {
    if (vk >= 'A' && vk <= 'Z') return std::u16string(1, char16_t(vk - 'A' + 1));
    return {};
  }
  std::u16string out;
  // Control codes from the lookup are dropped; a Delete key that looks up as 0x7F therefore types
  // nothing.
  for (char16_t c : lookedUp)
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  return out;
}

char32_t KeysymToUnicode(unsigned long ks) {
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return char32_t(ks);
  // The low 24 bits are the code point, so 0x010020AC gives U+20AC. Surrogates and values above
  // U+10FFFF fall through to 0.
  if ((ks & 0xFF000000UL) == 0x01000000UL) {
    char32_t c = char32_t(ks & 0x00FFFFFFUL);
    if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) return c;
  }
  return 0;
}

std::u16string Utf8ToUtf16(const char* s, size_t n) {
  std::u16string out;
  // Enough for the worst case: no input byte yields more than one UTF-16 unit, and four-byte
  // sequences yield two.
  out.reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(char16_t(c));
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // Lead bytes C0, C1 and F5 upwards leave len at 0 and are rejected. min is the smallest value
    // that needs this length, which later exposes overlong forms such as E0 80 80.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
    int k = 1;
    if (len) {
      // Stops at the first byte that is not a continuation, leaving k as the number of bytes
      // accepted.
      for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!len || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
      // The byte that broke the sequence is kept for the next round: E2 82 41 becomes one U+FFFD
      // followed by 'A'.
      i += len ? k : 1;  // skip the broken sequence's bytes we looked at
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is
      // consumed here so the loop does not see it as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string Latin1ToUtf16(const char* s, size_t n) {
  std::u16string out(n, u'\0');
  // The cast prevents sign extension where char is signed; byte 0xE9 would otherwise become
  // 0xFFE9.
  for (size_t i = 0; i < n; ++i) out[i] = char16_t(static_cast<unsigned char>(s[i]));
  return out;
}

std::string Utf16ToLatin1(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Skips the low half, so a surrogate pair yields one '?' and not two.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    out.push_back(c <= 0xFF ? char(c) : '?');
  }
  return out;
}

}  // namespace plat::display::x11
