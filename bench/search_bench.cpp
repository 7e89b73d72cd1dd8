// Find Next and Replace All on a 10 MB text (--mb=M for M MB). Find Next is measured against one memmem pass over
// the UTF-16 text (goal 3 or less), Replace All against a plain loop that copies the text once and
// compares the find text once per position (goal 2 or less). Each one's peak memory is printed too,
// in bytes per byte of the file (the text as UTF-8), over the editor holding the text.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "app.h"
#include "automation/automation.h"
#include "resident.h"

namespace {

// --mb=M measures M million units instead of 10 (one occurrence every 100 units either way).
int kUnits = 10 * 1000 * 1000;
int kOccurrences = 100 * 1000;

std::u16string g_text;
std::u16string g_flat;  // a private contiguous copy for the memmem floor
size_t g_fileBytes = 0;  // the text as UTF-8

struct Peak {
  size_t before, peak;
};
Peak MeasurePeak(const std::function<void()>& op) {
  size_t before = StatusBytes("VmRSS");
  ResetPeak();
  op();
  return {before, StatusBytes("VmHWM")};
}

void BuildText() {
  // Lines of filler; every 100 units one "needle"; one "zebra" at the very end.
  const std::u16string filler = u"the quick brown fox jumps over the lazy dog 0123456789\r\n";
  g_text.reserve(kUnits + 16);
  int per = kUnits / kOccurrences;  // 100
  for (int i = 0; i < kOccurrences; ++i) {
    std::u16string chunk;
    while (int(chunk.size()) < per - 6) chunk += filler;
    chunk.resize(per - 6);
    g_text += chunk;
    g_text += u"needle";
  }
  g_text += u"zebra";
  g_fileBytes = g_text.size();  // ASCII only: one byte per unit
}

void SetFind(const char16_t* find, const char16_t* repl, bool matchCase) {
  FindState& f = g_app.find;
  f.hInst = g_app.hInst;
  f.hwndEdit = g_app.hwndEdit;
  f.findLength = int(std::char_traits<char16_t>::length(find));
  std::char_traits<char16_t>::copy(f.findText, find, f.findLength + 1);
  f.replaceLength = int(std::char_traits<char16_t>::length(repl));
  std::char_traits<char16_t>::copy(f.replaceText, repl, f.replaceLength + 1);
  f.matchCase = matchCase;
  f.searchUp = FALSE;
}

// The yardstick: one copy of the text, one comparison per position.
template <bool MatchCase>
void BM_Baseline(benchmark::State& state) {
  SetFind(u"zebra", u"", MatchCase);
  for (auto _ : state) {
    int n = int(SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0));
    LPWSTR copy = LPWSTR(LocalAlloc(LMEM_FIXED, (SIZE_T(n) + 1) * sizeof(WCHAR)));
    SendMessageW(g_app.hwndEdit, WM_GETTEXT, WPARAM(n + 1), LPARAM(copy));
    copy[n] = 0;
    int found = -1;
    for (int i = 0; i < n; ++i) {
      int d = MatchCase ? wcsncmp(copy + i, g_app.find.findText, g_app.find.findLength)
                        : _wcsnicmp(copy + i, g_app.find.findText, g_app.find.findLength);
      if (d == 0) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    LocalFree(copy);
  }
}

// The floor of Find Next: one memmem pass over the UTF-16 text for the find text's bytes.
void BM_Memmem(benchmark::State& state) {
  const char16_t needle[] = u"zebra";
  for (auto _ : state) {
    const char* base = reinterpret_cast<const char*>(g_flat.data());
    size_t bytes = g_flat.size() * sizeof(char16_t), at = 0;
    const void* hit = nullptr;
    while (at < bytes) {
      hit = memmem(base + at, bytes - at, needle, 10);
      if (!hit || (static_cast<const char*>(hit) - base) % 2 == 0) break;
      at = size_t(static_cast<const char*>(hit) - base) + 1;
    }
    benchmark::DoNotOptimize(hit);
  }
}

template <bool MatchCase>
void BM_FindNext(benchmark::State& state) {
  SetFind(u"zebra", u"", MatchCase);
  for (auto _ : state) {
    SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, 0);
    int r = FindAndSelect(&g_app.find);
    if (!r) state.SkipWithError("not found");
  }
}

// Which way the text is now: each run of the benchmark goes on where the last one left it.
bool g_forward = true;

void BM_ReplaceAll(benchmark::State& state) {
  bool& forward = g_forward;
  for (auto _ : state) {
    // Alternate the direction so that every run finds its 100 000 occurrences.
    if (forward) SetFind(u"needle", u"NEEDLE", TRUE);
    else SetFind(u"NEEDLE", u"needle", TRUE);
    forward = !forward;
    if (!ReplaceAll(&g_app.find)) {
      std::fprintf(stderr, "replace all of %s failed on a text of %d units\n", forward ? "NEEDLE" : "needle",
                   int(SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0)));
      state.SkipWithError("nothing replaced");
      break;
    }
  }
}

// A replacement longer than the match, then back: the editor takes a whole text of another size.
bool g_longer = true;
void ReplaceLongerOrBack() {
  // The word is in whichever case the equal-length runs left it.
  std::u16string word = g_forward ? u"needle" : u"NEEDLE", longer = word + u"!!";
  if (g_longer) SetFind(word.c_str(), longer.c_str(), TRUE);
  else SetFind(longer.c_str(), word.c_str(), TRUE);
  g_longer = !g_longer;
  ReplaceAll(&g_app.find);
}

void BM_ReplaceAllLonger(benchmark::State& state) {
  for (auto _ : state) {
    int before = int(SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0));
    ReplaceLongerOrBack();
    if (int(SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0)) == before) {
      state.SkipWithError("nothing replaced");
      break;
    }
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) perIteration[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_Memmem)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_Baseline, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_FindNext, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_Baseline, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_FindNext, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceAllLonger)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  setenv("QUILLET_DISPLAY", "headless", 1);
  plat::automation::StartHeadless();
  if (!StartInstance(GetModuleHandleW(nullptr), nullptr, SW_SHOW)) {
    std::fprintf(stderr, "search_bench: no instance\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mb=", 5) == 0) {
      kUnits = std::atoi(argv[i] + 5) * 1000 * 1000;
      kOccurrences = kUnits / 100;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (kUnits <= 0 || kUnits > 1000 * 1000 * 1000) {
    std::fprintf(stderr, "search_bench: --mb=1..1000\n");
    return 2;
  }
  BuildText();
  SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, LPARAM(g_text.c_str()));
  plat::automation::PumpUntilIdle();
  g_flat = g_text;
  std::u16string().swap(g_text);  // the editor holds the text now

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto get = [&](const char* name) {
    for (const auto& [key, value] : reporter.perIteration)
      if (key.rfind(name, 0) == 0) return value;
    return 0.0;
  };
  double baseCase = get("BM_Baseline<true>"), memmemPass = get("BM_Memmem");
  struct { const char* name; double time, base; const char* goal; } ratios[] = {
      {"Find Next, case matched / memmem", get("BM_FindNext<true>"), memmemPass, "<= 3"},
      {"Find Next, case ignored / memmem", get("BM_FindNext<false>"), memmemPass, "<= 3"},
      {"Find Next, case ignored / copy+compare", get("BM_FindNext<false>"), get("BM_Baseline<false>"), "<= 1"},
      {"Replace All / copy+compare", get("BM_ReplaceAll"), baseCase, "<= 2"},
      {"Replace All, longer and back / copy+compare", get("BM_ReplaceAllLonger"), baseCase, "<= 2"},
  };
  for (const auto& r : ratios)
    if (r.base > 0) std::printf("ratio %-40s %.2f (goal %s)\n", r.name, r.time / r.base, r.goal);

  // Peaks, each from what is resident before it (the editor holding the text, the floor's copy
  // released first so that it does not count).
  std::u16string().swap(g_flat);
  double n = double(g_fileBytes);
  struct { const char* name; std::function<void()> op; const char* goal; } peaks[] = {
      {"Find Next", [] { SetFind(u"zebra", u"", TRUE); SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, 0);
                          FindAndSelect(&g_app.find); }, "<= 2.2"},
      {"Replace All", [] { SetFind(g_forward ? u"needle" : u"NEEDLE", g_forward ? u"NEEDLE" : u"needle", TRUE);
                            g_forward = !g_forward; ReplaceAll(&g_app.find); }, "<= 4"},
      {"Replace All, longer", [] { ReplaceLongerOrBack(); }, "<= 4"},
      {"Replace All, back to shorter", [] { ReplaceLongerOrBack(); }, "<= 4"},
  };
  if (!g_longer) ReplaceLongerOrBack();  // the text holds the shorter word again
  for (const auto& p : peaks) {
    Peak m = MeasurePeak(p.op);
    std::printf("peak  %-40s %.2f N, %.2f N above the %.2f N resident before (goal %s)\n", p.name, m.peak / n,
                (double(m.peak) - double(m.before)) / n, m.before / n, p.goal);
  }
  benchmark::Shutdown();
  return 0;
}
