// A file of any bytes opened end to end: written to disk, read by LoadDocument into the editor
// of a running main window. The editor must show exactly the decoded text; one box opens exactly
// when the load could not keep every byte; a load that kept them all saves back byte for byte,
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

std::string ReadBytes() {
  std::string bytes;
  FILE* f = fopen(g_host.c_str(), "rb");
  if (!f) abort();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

std::u16string Load(int boxes) {
  g_boxes = 0;
  if (!LoadDocument() || g_boxes != boxes) __builtin_trap();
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
  bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  bool utf8 = !utf16 && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;

  // Whether the file can be kept whole, worked out from the bytes: no zero byte or unit, no odd
  // UTF-16 byte, and the text converts back to the same bytes.
  size_t skip = utf16 ? 2 : utf8 ? 3 : 0;
  const uint8_t* body = data + skip;
  size_t count = size - skip;
  bool validUtf8 = count == 0 ||
                   MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(body), int(count), nullptr, 0) != 0;
  const EncodingEntry* row = utf16 ? &g_encodings[0] : utf8 ? &g_encodings[1] : AnsiEncoding();
  if (!utf16 && !utf8 && GetACP() == CP_UTF8 && !validUtf8) row = Windows1252Encoding();
  bool kept;
  if (utf16) {
    kept = count % 2 == 0;
    for (size_t i = 0; kept && i + 1 < count; i += 2) kept = body[i] || body[i + 1];
  } else if (std::memchr(body, 0, count)) {
    kept = false;
  } else if (EncodingCodePage(row) == CP_UTF8 || (EncodingCodePage(row) == CP_ACP && GetACP() == CP_UTF8)) {
    kept = validUtf8;
  } else {
    std::u16string wide(count + 1, u'\0');
    int n = count ? MultiByteToWideChar(EncodingCodePage(row), 0, reinterpret_cast<LPCSTR>(body), int(count), wide.data(), int(count)) : 0;
    std::string back(count * 2 + 4, '\0');
    int m = n ? WideCharToMultiByte(EncodingCodePage(row), 0, wide.data(), n, back.data(), int(back.size()), nullptr, nullptr) : 0;
    kept = size_t(m) == count && std::memcmp(back.data(), body, count) == 0;
  }
  std::u16string shown = Load(kept ? 0 : 1);
  if (g_app.lossyLoad != (kept ? 0 : 1) || g_app.encoding != row) __builtin_trap();

  // The text the editor must show, worked out here from the bytes alone for UTF-16, and with
  // the code-page converter for the others.
  std::u16string expected;
  std::vector<uint8_t> padded(data, data + size);
  padded.insert(padded.end(), 3, 0);
  if (utf16) {
    if (g_app.encoding->kind != EncodingUtf16Le) __builtin_trap();
    for (size_t i = 2; i + 1 < padded.size(); i += 2) {
      char16_t u = char16_t(padded[i] | (padded[i + 1] << 8));
      if (u == 0) break;
      expected += u;
    }
  } else {
    LPWSTR w = MultiByteToWideAlloc(EncodingCodePage(row), reinterpret_cast<LPCSTR>(padded.data() + skip));
    if (!w) __builtin_trap();
    for (size_t i = 0; w[i]; ++i) expected += w[i];
    LocalFree(w);
  }
  if (shown != expected) __builtin_trap();
  if (SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0)) __builtin_trap();

  // Nothing lost: a file read whole saves back byte for byte.
  if (kept) {
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
    g_boxes = 0;
    if (!SaveDocument() || g_boxes != 0) __builtin_trap();
    if (ReadBytes() != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
  }
  // A marked file saves and reads back to the same text, and that copy is whole.
  if (utf16 || utf8) {
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
    g_boxes = 0;
    if (!SaveDocument() || g_boxes != 0) __builtin_trap();
    if (Load(0) != shown) __builtin_trap();
  }
  return 0;
}
