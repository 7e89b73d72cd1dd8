// An in-memory dialog template (DLGTEMPLATE and its items), built the way a resource compiler lays
// it out, for tests that run dialogs of their own.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, short cx, short cy, const std::u16string& title) {
    Dword(style | DS_SETFONT);
    Dword(0);
    countAt_ = bytes_.size();
    Word(0);
    Word(0), Word(0), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // default class
    Text(title);
    Word(8);
    Text(u"System");
  }
  void Item(const std::u16string& cls, const std::u16string& text, int id, DWORD style, short x, short y, short cx,
            short cy) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(static_cast<WORD>(id));
    Text(cls);
    Text(text);
    Word(0);
    ++count_;
    bytes_[countAt_] = static_cast<uint8_t>(count_);
  }
  LPCDLGTEMPLATEW Get() {
    bytes_.resize(bytes_.size() + 64, 0);
    return reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data());
  }

 private:
  void Word(WORD w) { bytes_.push_back(static_cast<uint8_t>(w)), bytes_.push_back(static_cast<uint8_t>(w >> 8)); }
  void Dword(DWORD d) { Word(static_cast<WORD>(d)), Word(static_cast<WORD>(d >> 16)); }
  void Text(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  std::vector<uint8_t> bytes_;
  size_t countAt_ = 0;
  int count_ = 0;
};
