// A file of any bytes opened end to end: written to disk, read by LoadDocument into the editor
// of a running main window. The editor must show exactly the decoded text, no box may open,
// and a text read from a marked file saves and reads back unchanged.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "controls/edit/edit_control.h"
#include "fuzz_app.h"
#include "kernel/paths.h"
#include "kernel/settings.h"

namespace am = plat::automation;

namespace {

int g_boxes = 0;
std::string g_host;

std::u16string EditorText() {
  int n = (int)SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0);
  std::u16string s(size_t(n) + 1, u'\0');
  SendMessageW(g_app.hwndEdit, WM_GETTEXT, WPARAM(n + 1), LPARAM(s.data()));
  s.resize(size_t(n));
  return s;
}

void WriteBytes(const uint8_t* data, size_t size) {
  FILE* f = fopen(g_host.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

std::u16string Load() {
  if (!LoadDocument() || g_boxes != 0) __builtin_trap();
  auto* st = plat::controls::edit::StateOf(g_app.hwndEdit);
  std::string why;
  if (!st || !st->text.check(&why)) __builtin_trap();
  return EditorText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzapp::StartPrivateHeadless();
  am::OnMessageBox([](const am::MessageBoxRecord&) {
    ++g_boxes;
    return IDOK;
  });
  if (!StartInstance(GetModuleHandleW(nullptr), nullptr, SW_SHOW)) abort();
  am::PumpUntilIdle();
  g_host = fuzzapp::Root() + "/doc.txt";
  std::u16string dev = plat::paths::ToDevice(g_host);
  std::char_traits<char16_t>::copy(g_app.filePath, dev.c_str(), dev.size() + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Files without a mark are read in the ANSI code page: UTF-8, Shift-JIS or Latin-1 here.
  static const char* const kAnsi[] = {"65001", "932", "1252"};
  plat::settings::Override("QUILLET_ACP", kAnsi[size % 3]);
  WriteBytes(data, size);
  g_boxes = 0;
  std::u16string shown = Load();

  // The text the editor must show, worked out here from the bytes alone for UTF-16, and with
  // the code-page converter for the others.
  std::u16string expected;
  std::vector<uint8_t> padded(data, data + size);
  padded.insert(padded.end(), 3, 0);
  bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  bool utf8 = !utf16 && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  if (utf16) {
    if (g_app.encoding->kind != EncodingUtf16Le) __builtin_trap();
    for (size_t i = 2; i + 1 < padded.size(); i += 2) {
      char16_t u = char16_t(padded[i] | (padded[i + 1] << 8));
      if (u == 0) break;
      expected += u;
    }
  } else {
    if (g_app.encoding->kind != (utf8 ? EncodingUtf8 : EncodingAnsi)) __builtin_trap();
    LPWSTR w = MultiByteToWideAlloc(utf8 ? CP_UTF8 : CP_ACP, reinterpret_cast<LPCSTR>(padded.data() + (utf8 ? 3 : 0)));
    if (!w) __builtin_trap();
    for (size_t i = 0; w[i]; ++i) expected += w[i];
    LocalFree(w);
  }
  if (shown != expected) __builtin_trap();
  if (SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0)) __builtin_trap();

  // Nothing lost: a marked file saves and reads back to the same text.
  if (utf16 || utf8) {
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
    if (!SaveDocument() || g_boxes != 0) __builtin_trap();
    if (Load() != shown) __builtin_trap();
  }
  return 0;
}
