// Typing in long lines of Japanese text: the CPU of a keystroke (insert, Backspace, each with its
// paint) in a 10 MB document of long CJK lines against the same in a 10 KB document of short
// lines, in one run, with word wrap on and off. Prints min/median/max of the ratio over repeats.
#include <windows.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "edit_windows.h"

namespace {

HWND g_parent = nullptr;

double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Lines of `lineUnits` units of kanji and kana with the usual punctuation, no spaces, until the
// text holds `bytes` bytes as UTF-8.
std::u16string CjkLines(size_t bytes, size_t lineUnits) {
  const std::u16string sentence =
      u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u3002"
      u"\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53\u304C\u3064\u304B\u306C\u3001"
      u"\u4F55\u3067\u3082\u8584\u6697\u3044\u3058\u3081\u3058\u3081\u3057\u305F\u6240\u3067\u6CE3\u3044\u3066"
      u"\u3044\u305F\u4E8B\u3060\u3051\u306F\u8A18\u61B6\u3057\u3066\u3044\u308B\u3002";
  std::u16string line;
  while (line.size() < lineUnits) line += sentence;
  line.resize(lineUnits);
  line += u"\r\n";
  std::u16string t;
  size_t perLine = lineUnits * 3 + 2;
  t.reserve((bytes / perLine + 1) * line.size());
  for (size_t b = 0; b < bytes; b += perLine) t += line;
  return t;
}

std::u16string ShortLines(size_t bytes) {
  std::u16string line = u"The quick brown fox jumps over the lazy dog; 0123456789 and more.\r\n";
  std::u16string t;
  while (t.size() < bytes) t += line;
  t.resize(bytes);
  return t;
}

struct Doc {
  HWND edit;
};

// CPU seconds per keystroke over `keys` keystrokes (half of them Backspace) at the middle of a
// line in the middle of the text.
double KeystrokeCpu(HWND e, int keys) {
  double t0 = CpuNow();
  for (int i = 0; i < keys / 2; ++i) {
    SendMessageW(e, WM_CHAR, i % 3 ? 0x6F22 : u'x', 1);
    UpdateWindow(e);
    SendMessageW(e, WM_CHAR, 0x08, 1);
    UpdateWindow(e);
  }
  return (CpuNow() - t0) / keys;
}

HWND Load(const std::u16string& t, bool wrap) {
  HWND e = MakeBenchEdit(g_parent, wrap);
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  size_t mid = t.size() / 2;
  LRESULT line = SendMessageW(e, EM_LINEFROMCHAR, mid, 0);
  size_t start = size_t(SendMessageW(e, EM_LINEINDEX, WPARAM(line), 0));
  size_t length = size_t(SendMessageW(e, EM_LINELENGTH, mid, 0));
  size_t caret = start + length / 2;
  SendMessageW(e, EM_SETSEL, caret, caret);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  UpdateWindow(e);
  KeystrokeCpu(e, 20);  // warm: fonts, caches
  return e;
}

void Spread(std::vector<double> v, double& lo, double& med, double& hi) {
  std::sort(v.begin(), v.end());
  lo = v.front();
  med = v[v.size() / 2];
  hi = v.back();
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 7, keys = 200;
  size_t lineUnits = 20000;
  std::vector<bool> wraps{true, false};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--repeats") repeats = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--keys") keys = std::max(2, std::atoi(argv[i + 1]));
    else if (a == "--line") lineUnits = size_t(std::max(100, std::atoi(argv[i + 1])));
    else if (a == "--wrap") wraps = std::string(argv[i + 1]) == "off" ? std::vector<bool>{false} : std::string(argv[i + 1]) == "on" ? std::vector<bool>{true} : wraps;
  }
  plat::automation::StartHeadless();
  g_parent = MakeBenchParent(u"CjkBenchParent");
  const std::u16string big = CjkLines(10 * 1000 * 1000, lineUnits);
  const std::u16string small = ShortLines(10 * 1000);
  const std::u16string smallCjk = CjkLines(10 * 1000, 3000);
  bool ok = true;
  std::printf("== typing CPU per keystroke, 10 MB of %zu-unit CJK lines against 10 KB (same run) ==\n", lineUnits);
  for (bool wrap : wraps) {
    HWND b = Load(big, wrap), s = Load(small, wrap), c = Load(smallCjk, wrap);
    std::vector<double> ratio, ratioCjk, bus, sus, cus;
    for (int r = 0; r < repeats; ++r) {
      // Alternating, so a busy moment of the machine falls on both sides.
      double sb = KeystrokeCpu(s, keys), bb = KeystrokeCpu(b, keys), cb = KeystrokeCpu(c, keys);
      ratio.push_back(bb / sb);
      ratioCjk.push_back(bb / cb);
      bus.push_back(bb * 1e6), sus.push_back(sb * 1e6), cus.push_back(cb * 1e6);
    }
    DestroyWindow(b), DestroyWindow(s), DestroyWindow(c);
    double lo, med, hi, bm, sm, cm, x, y;
    Spread(ratio, lo, med, hi);
    Spread(bus, x, bm, y);
    Spread(sus, x, sm, y);
    Spread(cus, x, cm, y);
    bool pass = med <= 2.0;
    ok = ok && pass;
    std::printf("wrap %-3s 10MB CJK / 10KB lines  min %.2f  median %.2f  max %.2f  (goal <= 2.0) %s  [%.1f us vs %.1f us]\n",
                wrap ? "on" : "off", lo, med, hi, pass ? "ok" : "OVER", bm, sm);
    Spread(ratioCjk, lo, med, hi);
    std::printf("wrap %-3s 10MB CJK / 10KB CJK    min %.2f  median %.2f  max %.2f  [%.1f us vs %.1f us]\n",
                wrap ? "on" : "off", lo, med, hi, bm, cm);
  }
  std::printf("== %s ==\n", ok ? "goal met" : "goal missed");
  return 0;
}
