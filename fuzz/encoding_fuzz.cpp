// Encoding detection and both code-page conversions on any bytes a file may hold, with the
// ANSI code page as UTF-8, Shift-JIS (932) and Latin-1 (1252). The first input byte picks it.
#include <windows.h>

#include <cstring>
#include <vector>

#include "document.h"
#include "kernel/settings.h"

namespace {

size_t Units(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void RoundTrip(UINT cp, const BYTE* zeroTerminated) {
  LPWSTR wide = MultiByteToWideAlloc(cp, reinterpret_cast<LPCSTR>(zeroTerminated));
  if (!wide) return;
  // Conversions never fail on bad input: a non-empty input gives a non-empty text.
  if (zeroTerminated[0] != 0 && wide[0] == 0) __builtin_trap();
  LPSTR back = WideToMultiByteAlloc(cp, wide);
  if (back) {
    // What came back converts again to the same text for the UTF-8 page.
    if (cp == CP_UTF8) {
      LPWSTR again = MultiByteToWideAlloc(cp, back);
      if (again && (Units(again) != Units(wide) || memcmp(again, wide, Units(wide) * 2) != 0)) __builtin_trap();
      if (again) LocalFree(again);
    }
    LocalFree(back);
  }
  LocalFree(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kAnsi[] = {"65001", "932", "1252"};
  if (size == 0) return 0;
  plat::settings::Override("QUILLET_ACP", kAnsi[data[0] % 3]);
  ++data;
  --size;
  std::vector<BYTE> buf(data, data + size);
  buf.push_back(0);
  buf.push_back(0);
  buf.push_back(0);
  const EncodingEntry* row = FindEncoding(buf.data(), static_cast<DWORD>(size));
  if (!row) __builtin_trap();
  if (row->bomLength > static_cast<int>(size) || memcmp(row->bom, buf.data(), size_t(row->bomLength)) != 0)
    __builtin_trap();
  RoundTrip(CP_UTF8, buf.data());
  RoundTrip(CP_ACP, buf.data());
  // UTF-16 text as a file after its mark would be: units up to the first zero.
  std::vector<WCHAR> units(size / 2 + 1, 0);
  memcpy(units.data(), data, size / 2 * 2);
  const UINT pages[] = {CP_UTF8, CP_ACP};
  for (UINT cp : pages) {
    LPSTR narrow = WideToMultiByteAlloc(cp, units.data());
    if (narrow) LocalFree(narrow);
  }
  return 0;
}
