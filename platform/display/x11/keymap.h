// Keysyms to what a Windows program sees: virtual keys and the characters a press produces.
#pragma once
#include <cstdint>
#include <string>

namespace plat::display::x11 {

// Windows' key for characters typed without a virtual key of their own.
constexpr unsigned kVkPacket = 0xE7;

// The virtual key for a key whose unshifted keysym is base and whose keysym with the event's
// modifiers (NumLock for the keypad) is shifted; 0 for keys without one.
unsigned VirtualKey(unsigned long base, unsigned long shifted);

// The characters of a key press as Windows delivers them: control characters for
// Backspace, Tab, Return, Escape and Ctrl+letter; otherwise looked up (the input method's text).
// lookedUp is the UTF-16 text the input method produced for the press.
std::u16string PressText(unsigned vk, bool ctrl, bool alt, const std::u16string& lookedUp);

// Unicode for a keysym (Latin-1 range and the 0x01000000 Unicode range), 0 when none.
char32_t KeysymToUnicode(unsigned long keysym);

// UTF-8 <-> UTF-16; invalid input becomes U+FFFD, never fails.
std::u16string Utf8ToUtf16(const char* s, size_t n);
std::string Utf16ToUtf8(const std::u16string& s);
// Latin-1 bytes to UTF-16 and back (characters above U+00FF become '?').
std::u16string Latin1ToUtf16(const char* s, size_t n);
std::string Utf16ToLatin1(const std::u16string& s);

}  // namespace plat::display::x11
