// Writes the editor's settings with word wrap off (and the default font) into the registry
// store QUILLET_REGISTRY names, the way the Options dialog leaves them.
#include <windows.h>

#include <cstdio>

int main() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\mirell\\Quillet", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    fprintf(stderr, "set_nowrap: cannot create the key\n");
    return 1;
  }
  LOGFONTW font{};  // all zero: the editor's default font
  DWORD noWrap = 1;
  LONG r = RegSetValueExW(key, u"FontInfo", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&font), sizeof font);
  if (r == ERROR_SUCCESS)
    r = RegSetValueExW(key, u"NoWordWrap", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&noWrap), sizeof noWrap);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) {
    fprintf(stderr, "set_nowrap: cannot write the values\n");
    return 1;
  }
  return 0;
}
