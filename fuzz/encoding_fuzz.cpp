// Encoding detection and both code-page conversions on any bytes a file may hold.
#include <windows.h>

#include <cstring>
#include <vector>

#include "document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> buf(data, data + size);
  buf.push_back(0);
  buf.push_back(0);
  const EncodingEntry* row = FindEncoding(buf.data(), static_cast<DWORD>(size));
  if (!row) __builtin_trap();
  const UINT pages[] = {CP_UTF8, CP_ACP};
  for (UINT cp : pages) {
    LPWSTR wide = MultiByteToWideAlloc(cp, reinterpret_cast<LPCSTR>(buf.data()));
    if (wide) {
      LPSTR back = WideToMultiByteAlloc(cp, wide);
      if (back) LocalFree(back);
      LocalFree(wide);
    }
  }
  // UTF-16 text as a file after its mark would be: units up to the first zero.
  std::vector<WCHAR> units(size / 2 + 1, 0);
  memcpy(units.data(), data, size / 2 * 2);
  LPSTR narrow = WideToMultiByteAlloc(CP_UTF8, units.data());
  if (narrow) LocalFree(narrow);
  return 0;
}
