// Edit control speed and memory, each measured against a baseline in the same run:
// typing, Backspace and caret moves on a 100 MB document against a 10 KB one (wrap on and off),
// WM_SETTEXT + first paint against a copy plus a line-end scan, WM_GETTEXT against a copy,
// a 50 MB line without line ends, and the bytes the text model holds per unit.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"
#include "edit_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled in by main before the benchmarks start; MakeBenchEdit makes the editors its children.
HWND g_parent = nullptr;

// Whole lines are appended until the size is reached, then the tail is cut to exactly `units`. One
// line is 61 units, so 5120 units take 84 copies (5124) and the last line loses its final four
// units, CR LF among them. Reserving one extra line covers the overshoot, so the string does not
// reallocate while it grows.
std::u16string NormalText(size_t units) {
  std::u16string line = u"The quick brown fox jumps over the lazy dog; 0123456789 \x6F22\x5B57.\r\n";
  std::u16string t;
  t.reserve(units + line.size());
  while (t.size() < units) t += line;
  t.resize(units);
  return t;
}

// Holds no CR or LF, but has spaces at which a wrapping editor can break. The phrase is 27 units,
// so the 32 spare units cover the last append before the cut.
std::u16string OneLine(size_t units) {
  std::u16string t;
  t.reserve(units + 32);
  while (t.size() < units) t += u"lorem ipsum dolor sit amet ";
  t.resize(units);
  return t;
}

// Brings an editor to a settled state before timing: text set, caret placed and scrolled into
// view, pending paint done.
void Load(HWND e, const std::u16string& t, size_t caret) {
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  // The same column in every document: a few units into the line holding `caret`.
  LRESULT line = SendMessageW(e, EM_LINEFROMCHAR, caret, 0);
  size_t start = size_t(SendMessageW(e, EM_LINEINDEX, WPARAM(line), 0));
  size_t length = size_t(SendMessageW(e, EM_LINELENGTH, caret, 0));
  if (length > 20 && length < 1000) caret = start + 10;
  SendMessageW(e, EM_SETSEL, caret, caret);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  // Paints now, so the first full paint is not charged to the first timed call.
  UpdateWindow(e);
}

// Median seconds per call of f over `reps` batches of `inner` calls.
double Median(int reps, int inner, const std::function<void()>& f) {
  // Timing a batch and dividing by `inner` spreads the cost of reading the clock over many calls.
  // Both counts must be at least 1.
  std::vector<double> v;
  for (int r = 0; r < reps; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < inner; ++i) f();
    v.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / inner);
  }
  std::sort(v.begin(), v.end());
  // Exact middle for the odd `reps` used here: 7 batches give index 3.
  return v[v.size() / 2];
}

// UpdateWindow paints the pending region at once instead of leaving it for a message loop, so the
// paint falls inside the measured time. Callers pair this with BackspaceOne to keep the text at
// its original length.
void TypeOne(HWND e) {
  SendMessageW(e, WM_CHAR, u'x', 1);
  UpdateWindow(e);
}
void BackspaceOne(HWND e) {
  SendMessageW(e, WM_CHAR, 0x08, 1);
  UpdateWindow(e);
}
// Right, down, left, up in turn for i = 0, 1, 2, 3, so the caret circles near its start instead of
// drifting through the document over many calls.
void MoveOne(HWND e, int i) {
  static const WPARAM keys[] = {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP};
  SendMessageW(e, WM_KEYDOWN, keys[i & 3], 0);
  UpdateWindow(e);
}

struct Docs {
  std::u16string small = NormalText(5 * 1024);         // 10 KB of UTF-16
  std::u16string big = NormalText(50 * 1024 * 1024);   // 100 MB of UTF-16
  std::u16string line = OneLine(25 * 1024 * 1024);     // 50 MB, no line end
};
// The texts are built on the first call and then shared, so large sources are not rebuilt for each
// benchmark.
Docs& D() {
  static Docs d;
  return d;
}

// --- Google Benchmark entries (absolute figures) ---

void BM_Type(benchmark::State& st) {
  bool wrap = st.range(1) != 0;
  const std::u16string& t = st.range(0) ? D().big : D().small;
  HWND e = MakeBenchEdit(g_parent, wrap);
  Load(e, t, t.size() / 2);
  // One iteration is two keystrokes and two paints. Removing what was typed keeps the document the
  // same size however many iterations the library chooses.
  for (auto _ : st) {
    TypeOne(e);
    BackspaceOne(e);
  }
  DestroyWindow(e);
}
// The pairs follow ArgNames: range(0) picks the document, range(1) the wrap mode. {1, 0} is the
// 100 MB text without wrap.
BENCHMARK(BM_Type)->ArgNames({"big", "wrap"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0});

void BM_CaretMove(benchmark::State& st) {
  bool wrap = st.range(1) != 0;
  const std::u16string& t = st.range(0) ? D().big : D().small;
  HWND e = MakeBenchEdit(g_parent, wrap);
  Load(e, t, t.size() / 2);
  int i = 0;
  for (auto _ : st) MoveOne(e, i++);
  DestroyWindow(e);
}
BENCHMARK(BM_CaretMove)->ArgNames({"big", "wrap"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0});

void BM_SetTextAndPaint(benchmark::State& st) {
  HWND e = MakeBenchEdit(g_parent, true);
  for (auto _ : st) {
    SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(D().big.c_str()));
    // Marks the whole client area, so each iteration ends in a full paint.
    InvalidateRect(e, nullptr, FALSE);
    UpdateWindow(e);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(D().big.size() * 2));
  DestroyWindow(e);
}
BENCHMARK(BM_SetTextAndPaint)->Unit(benchmark::kMillisecond);

void BM_GetText(benchmark::State& st) {
  HWND e = MakeBenchEdit(g_parent, true);
  Load(e, D().big, 0);
  // The count given to WM_GETTEXT includes the terminating zero; without the extra unit the last
  // character would be cut off.
  std::u16string out(D().big.size() + 1, u'\0');
  for (auto _ : st) {
    SendMessageW(e, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(D().big.size() * 2));
  DestroyWindow(e);
}
BENCHMARK(BM_GetText)->Unit(benchmark::kMillisecond);

// --- ratios, all measured in this run ---

double CopyAndScan(const std::u16string& src, std::u16string& dst) {
  // The floor for loading a text: every unit has to be copied and looked at once for line ends.
  // `dst` must already hold at least src.size() units. DoNotOptimize keeps the unused count and
  // copy from being dropped.
  return Median(5, 1, [&] {
    std::memcpy(dst.data(), src.data(), src.size() * 2);
    size_t ends = size_t(std::count(src.data(), src.data() + src.size(), u'\n'));
    benchmark::DoNotOptimize(ends);
    benchmark::DoNotOptimize(dst.data());
  });
}

void Summary() {
  std::printf("\n== edit control ratios (same run) ==\n");
  bool ok = true;
  // A ratio equal to the limit passes. One miss keeps `ok` false to the end, but that only changes
  // the last printed line: main returns 0 either way.
  auto report = [&](const char* what, double ratio, double limit) {
    bool pass = ratio <= limit;
    ok = ok && pass;
    std::printf("%-58s %8.3f  (goal <= %.1f) %s\n", what, ratio, limit, pass ? "ok" : "OVER");
  };
  const Docs& d = D();
  for (bool wrap : {true, false}) {
    // One window at a time, so no sibling is repainted with the one measured.
    auto cost = [&](const std::u16string& text, int what) {
      HWND e = MakeBenchEdit(g_parent, wrap);
      Load(e, text, text.size() / 2);
      int i = 0;
      double c = Median(7, 200, [&] {
        if (what == 0) TypeOne(e), BackspaceOne(e);
        else if (what == 1) MoveOne(e, i++);
        else {
          // No UpdateWindow here, so no paint is forced between keystrokes and the figure leans
          // towards the cost of the edit itself.
          SendMessageW(e, WM_CHAR, u'y', 1);
          SendMessageW(e, WM_CHAR, 0x08, 1);
        }
      });
      DestroyWindow(e);
      return c;
    };
    const char* names[] = {"type + Backspace (with paint)", "caret move (with paint)", "type + Backspace (no paint)"};
    for (int what = 0; what < 3; ++what) {
      // Large over small: 30 us against 20 us gives 1.5 and meets the goal of 2.0. A cost that
      // grew with the document would go far past it.
      double s = cost(d.small, what), b = cost(d.big, what);
      char label[128];
      std::snprintf(label, sizeof label, "%s 100MB/10KB, wrap %s [%.1f us vs %.1f us]", names[what],
                    wrap ? "on" : "off", b * 1e6, s * 1e6);
      report(label, b / s, 2.0);
    }
  }

  // Filling with zeros touches the pages before timing, so the floor does not include first-touch
  // faults.
  std::u16string dst(d.big.size(), u'\0');
  double floor = CopyAndScan(d.big, dst);
  HWND e = MakeBenchEdit(g_parent, true);
  // The same window is reused, so from the second run on the message replaces a 100 MB text
  // already held.
  double open = Median(5, 1, [&] {
    SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d.big.c_str()));
    InvalidateRect(e, nullptr, FALSE);
    UpdateWindow(e);
  });
  char label[128];
  std::snprintf(label, sizeof label, "WM_SETTEXT 100MB + paint / (copy + scan) [%.1f ms vs %.1f ms]", open * 1e3,
                floor * 1e3);
  report(label, open / floor, 3.0);
  // The same into a control that never held text: fresh pages for the buffer.
  std::vector<double> fresh5;
  for (int i = 0; i < 5; ++i) {
    HWND n = MakeBenchEdit(g_parent, true);
    auto t0 = Clock::now();
    SendMessageW(n, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d.big.c_str()));
    UpdateWindow(n);
    fresh5.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    DestroyWindow(n);  // outside the timing: the next one gets pages the kernel has at hand
  }
  std::sort(fresh5.begin(), fresh5.end());
  double fresh = fresh5[2];
  std::snprintf(label, sizeof label, "WM_SETTEXT 100MB + paint, new control / (copy + scan) [%.1f ms]", fresh * 1e3);
  report(label, fresh / floor, 3.0);
  // Each new editor above took the focus when it was made; this gives it back to `e`.
  SetFocus(e);
  std::u16string out(d.big.size() + 1, u'\0');
  double get = Median(5, 1, [&] {
    SendMessageW(e, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()));
    benchmark::DoNotOptimize(out.data());
  });
  // A plain copy without the line-end scan, since reading text back has no need to find lines.
  double copy = Median(5, 1, [&] {
    std::memcpy(dst.data(), d.big.data(), d.big.size() * 2);
    benchmark::DoNotOptimize(dst.data());
  });
  std::snprintf(label, sizeof label, "WM_GETTEXT 100MB / copy [%.1f ms vs %.1f ms]", get * 1e3, copy * 1e3);
  report(label, get / copy, 2.0);
  auto* st = plat::controls::edit::StateOf(e);
  // Two bytes per unit is the bare text, so the 1.1 limit leaves about 10 MB for everything else
  // in the model.
  double mem = double(st->text.memoryBytes()) / (2.0 * double(d.big.size()));
  std::snprintf(label, sizeof label, "model bytes / 2n, 100MB of lines [%zu bytes]", st->text.memoryBytes());
  report(label, mem, 1.1);
  DestroyWindow(e);

  // One line of 50 MB: open, paint, scroll, type; each step against the same on 10 KB.
  std::u16string lineDst(d.line.size(), u'\0');
  double lineFloor = CopyAndScan(d.line, lineDst);
  for (bool wrap : {true, false}) {
    HWND h = MakeBenchEdit(g_parent, wrap);
    double lopen = Median(3, 1, [&] {
      SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d.line.c_str()));
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
    });
    std::snprintf(label, sizeof label, "50MB line, wrap %s: open + paint / (copy + scan) [%.1f ms]",
                  wrap ? "on" : "off", lopen * 1e3);
    report(label, lopen / lineFloor, 3.0);
    auto* hs = plat::controls::edit::StateOf(h);
    std::snprintf(label, sizeof label, "model bytes / 2n, 50MB line, wrap %s", wrap ? "on" : "off");
    report(label, double(hs->text.memoryBytes()) / (2.0 * double(d.line.size() + 1)), 1.1);
    DestroyWindow(h);
    // Page down and up, then type and delete, so both view and text return to where they were. The
    // four messages share one forced paint.
    auto scrollType = [&](const std::u16string& text) {
      HWND w = MakeBenchEdit(g_parent, wrap);
      Load(w, text, text.size() / 2);
      double c = Median(5, 20, [&] {
        SendMessageW(w, EM_SCROLL, SB_PAGEDOWN, 0);
        SendMessageW(w, EM_SCROLL, SB_PAGEUP, 0);
        SendMessageW(w, WM_CHAR, u'x', 1);
        SendMessageW(w, WM_CHAR, 0x08, 1);
        UpdateWindow(w);
      });
      DestroyWindow(w);
      return c;
    };
    {
      // The longest wait of one keystroke (type, relayout of its slice, paint) in the 50 MB line.
      HWND w = MakeBenchEdit(g_parent, wrap);
      Load(w, d.line, d.line.size() / 2);
      double worst = 0;
      // Keeps the maximum, because a median would hide a single slow relayout. Every seventh key
      // is a space, so the typed run forms words of six letters; nothing is deleted between keys.
      for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        SendMessageW(w, WM_CHAR, i % 7 == 6 ? u' ' : u'k', 1);
        UpdateWindow(w);
        worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
      }
      DestroyWindow(w);
      std::snprintf(label, sizeof label, "50MB line, wrap %s: longest keystroke in ms (of 200)", wrap ? "on" : "off");
      // An absolute limit in milliseconds, unlike the ratios around it.
      report(label, worst * 1e3, 10.0);
    }
    double sc = scrollType(OneLine(5 * 1024));
    double hc = scrollType(d.line);
    std::snprintf(label, sizeof label, "50MB line / 10KB line: scroll + type, wrap %s [%.1f us vs %.1f us]",
                  wrap ? "on" : "off", hc * 1e6, sc * 1e6);
    report(label, hc / sc, 2.0);
  }
  std::printf("== %s ==\n", ok ? "all goals met" : "some goals missed");
}

}  // namespace

// StartHeadless comes before the first window, and the parent before the benchmarks that use it.
// Summary takes its own timings, so it runs in full even when a filter selects few benchmarks.
int main(int argc, char** argv) {
  plat::automation::StartHeadless();
  g_parent = MakeBenchParent(u"EditBenchParent");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Summary();
  benchmark::Shutdown();
  return 0;
}
