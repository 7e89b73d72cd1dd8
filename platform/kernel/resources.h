// The module's resources: the .res image that windres made, embedded in the executable.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat::resources {

// Registers the .res bytes of the module (the launcher, or the automation's start, does it
// before anything asks for a resource; until then there are none). The bytes must live for
// the process.
void RegisterModule(const void* data, size_t size);
// The registered bytes, empty before registration.
std::span<const uint8_t> ModuleImage();
// The handle every resource call takes as the program's own module.
HINSTANCE ModuleHandle();

// A resource id: a number or a name (as FindResourceW takes it: IS_INTRESOURCE or a string).
struct Id {
  bool isNumber = true;
  uint16_t number = 0;
  std::u16string name;
};
Id IdFrom(LPCWSTR p);

// The language the resource calls serve: 1041 under a Japanese, C or POSIX locale (or none),
// 1033 under every other.
uint16_t Language();
// Finds a resource's bytes by type and name: in Language(), else in 1041, else in any language.
// Empty when absent.
std::optional<std::span<const uint8_t>> Find(const Id& type, const Id& name);
// The resource in exactly this language. Empty when absent.
std::optional<std::span<const uint8_t>> FindIn(const Id& type, const Id& name, uint16_t language);

// Parses a whole .res image into entries; malformed data yields what was readable.
struct Entry {
  Id type, name;
  uint16_t language = 0;
  std::span<const uint8_t> data;
};
std::vector<Entry> Parse(std::span<const uint8_t> res);

// A dialog template (DLGTEMPLATE with its trailing arrays), parsed. False when malformed.
struct DialogItem {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;                 // 16-bit id sign-extended (-1 stays -1)
  std::u16string className;   // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX" from ordinals too
  Id text;                    // title text, or an ordinal (an icon for SS_ICON)
  std::vector<uint8_t> creationData;
};
struct DialogTemplate {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  Id menu, windowClass;
  std::u16string title;
  uint16_t pointSize = 0;     // when DS_SETFONT
  std::u16string faceName;
  std::vector<DialogItem> items;
};
bool ParseDialog(std::span<const uint8_t> data, DialogTemplate& out);

// A menu resource, parsed (standard MENU format, not MENUEX).
struct MenuItem {
  UINT flags = 0;   // MF_POPUP, MF_SEPARATOR, MF_GRAYED... (MF_END stripped)
  UINT id = 0;
  std::u16string text;
  std::vector<MenuItem> children;  // when MF_POPUP
};
bool ParseMenu(std::span<const uint8_t> data, std::vector<MenuItem>& out);

// An icon decoded from the icon group: ARGB (non-premultiplied) of the size nearest to want.
bool LoadIconImage(const Id& group, int want, std::vector<uint32_t>& argb, int& width, int& height);

}  // namespace plat::resources
