// Helpers for the application's in-process tests: start an instance on the headless screen,
// drive it with commands and the automation hooks, read what it shows and writes.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <aygshell.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "appearance.h"
#include "automation/automation.h"
#include "instances.h"
#include "resource.h"
#include "../support/test_support.h"

namespace harness {

namespace am = plat::automation;

// Decodes UTF-8 into UTF-16: the lead byte's top bits give the sequence length, and each following
// byte adds six bits. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9. Input is taken as well formed;
// nothing is rejected.
inline std::u16string U(const std::string& s) {
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    // The size check stops a sequence cut off by the end of the string from reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    // Code points past the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += char16_t(0xD800 + (cp >> 10));
      r += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      r += char16_t(cp);
    }
  }
  return r;
}

// Keeps ASCII and writes every other unit as an escape with four hex digits, so a surrogate pair
// shows as two escapes.
inline std::string Narrow(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) {
    if (c < 0x80) r += char(c);
    else { char buf[16]; snprintf(buf, sizeof buf, "\\u%04x", unsigned(c)); r += buf; }
  }
  return r;
}

// The device form of a host path: '\' separates folders, a leading '\' is the host root.
inline std::u16string Device(const std::string& host) {
  // Only the separators change: /tmp/a.txt becomes \tmp\a.txt.
  std::u16string r = U(host);
  for (auto& c : r) if (c == u'/') c = u'\\';
  return r;
}

inline std::string HostFile(const std::string& name) { return TestRoot() + "/" + name; }

inline std::string WriteHostFile(const std::string& name, const std::string& bytes) {
  std::string path = HostFile(name);
  PutFileContents(path, bytes);
  return path;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Starts this process as an instance with the given command line (null: none).
inline int Start(const char16_t* commandLine) {
  // StartInstance takes a writable string, so the line is copied; being static, the buffer
  // outlives this call, and the next Start with a command line overwrites it.
  static WCHAR buffer[4096];
  LPWSTR arg = nullptr;
  if (commandLine) {
    size_t n = std::char_traits<char16_t>::length(commandLine);
    // Longer lines are cut to 4095 units to leave room for the terminator.
    if (n >= 4096) n = 4095;
    std::char_traits<char16_t>::copy(buffer, commandLine, n);
    buffer[n] = 0;
    arg = buffer;
  }
  int r = StartInstance(GetModuleHandleW(nullptr), arg, SW_SHOW);
  am::PumpUntilIdle();
  return r;
}
inline int Start(const std::u16string& commandLine) { return Start(commandLine.c_str()); }

inline std::u16string WindowText(HWND hwnd) {
  WCHAR buf[1024];
  int n = GetWindowTextW(hwnd, buf, 1024);
  return std::u16string(buf, n > 0 ? size_t(n) : 0);
}
inline std::u16string Title() { return WindowText(g_app.hwndMain); }

inline std::u16string EditorText() {
  int n = (int)SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0);
  // One unit more than the text, for the terminator WM_GETTEXT writes; the resize below drops it.
  std::u16string s(size_t(n) + 1, u'\0');
  SendMessageW(g_app.hwndEdit, WM_GETTEXT, WPARAM(n + 1), LPARAM(s.data()));
  s.resize(size_t(n));
  return s;
}

inline void SetEditorText(const std::u16string& s) {
  SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, LPARAM(s.c_str()));
  am::PumpUntilIdle();
}

// An edit as the user makes it: replaces the selection, sets the modified flag.
inline void TypeIntoEditor(const std::u16string& s) {
  SendMessageW(g_app.hwndEdit, EM_REPLACESEL, TRUE, LPARAM(s.c_str()));
  am::PumpUntilIdle();
}

inline void Select(int start, int end) { SendMessageW(g_app.hwndEdit, EM_SETSEL, WPARAM(start), LPARAM(end)); }

inline std::pair<int, int> Selection() {
  DWORD s = 0, e = 0;
  SendMessageW(g_app.hwndEdit, EM_GETSEL, WPARAM(&s), LPARAM(&e));
  return {int(s), int(e)};
}

inline bool Modified() { return SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0) != 0; }

inline LRESULT Command(int id) {
  // The send returns only when the command has finished, modal dialogs included, so handlers for
  // its dialogs and boxes must be set beforehand.
  LRESULT r = SendMessageW(g_app.hwndMain, WM_COMMAND, WPARAM(id), 0);
  am::PumpUntilIdle();
  return r;
}

// Message boxes: answers given in order (the last one repeats), each box recorded.
inline void AnswerBoxes(std::vector<int> answers) {
  am::ClearMessageBoxes();
  // The handler outlives this function and may be copied, so the answers and the position are held
  // in shared pointers: all copies advance the same index.
  auto shared = std::make_shared<std::vector<int>>(std::move(answers));
  auto index = std::make_shared<size_t>(0);
  am::OnMessageBox([shared, index](const am::MessageBoxRecord&) {
    if (shared->empty()) return IDOK;
    // {IDYES, IDNO} answers Yes, No, No and so on; an empty list answers IDOK.
    size_t i = *index < shared->size() ? *index : shared->size() - 1;
    ++*index;
    return (*shared)[i];
  });
}

inline const std::vector<am::MessageBoxRecord>& Boxes() { return am::MessageBoxes(); }

// File dialogs: each call answers the next dialog with a chosen path (or cancels with "").
inline void AnswerFileDialogs(std::vector<std::u16string> answers) {
  auto shared = std::make_shared<std::vector<std::u16string>>(std::move(answers));
  auto index = std::make_shared<size_t>(0);
  am::OnFileDialog([shared, index](const am::FileDialogRecord&, std::u16string& chosen) {
    // Unlike the message boxes, nothing repeats: dialogs past the last answer are cancelled.
    if (*index >= shared->size()) return false;
    chosen = (*shared)[(*index)++];
    return !chosen.empty();
  });
}

// Registry helpers: the program's key and raw values.
inline const WCHAR* kKey = u"Software\\mirell\\Quillet";

inline void WriteValue(const WCHAR* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

inline bool ReadValue(const WCHAR* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  BYTE buf[512];
  // A value over 512 bytes makes the query fail, and the result is then the same false as for a
  // missing value.
  DWORD size = sizeof buf;
  LONG rc = RegQueryValueExW(key, name, nullptr, type, buf, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  data->assign(buf, buf + size);
  return true;
}

inline LOGFONTW MakeFont(LONG height, LONG weight, BYTE italic, const char16_t* face) {
  LOGFONTW lf;
  // Tests compare whole LOGFONTW records with memcmp, so the units after the face name must be
  // zero too; this also terminates a name cut to 31 units.
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  size_t n = std::char_traits<char16_t>::length(face);
  if (n > 31) n = 31;
  std::char_traits<char16_t>::copy(lf.lfFaceName, face, n);
  return lf;
}

}  // namespace harness
