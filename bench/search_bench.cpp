// Find Next and Replace All on a 10 MB text against a plain loop that copies the text once and
// compares the find text once per position. Prints each ratio; the goal is 3 or less.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "app.h"
#include "automation/automation.h"

namespace {

constexpr int kUnits = 10 * 1000 * 1000;
constexpr int kOccurrences = 100 * 1000;

std::u16string g_text;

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

BENCHMARK_TEMPLATE(BM_Baseline, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_FindNext, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_Baseline, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_FindNext, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  setenv("QUILLET_DISPLAY", "headless", 1);
  plat::automation::StartHeadless();
  if (!StartInstance(GetModuleHandleW(nullptr), nullptr, SW_SHOW)) {
    std::fprintf(stderr, "search_bench: no instance\n");
    return 1;
  }
  BuildText();
  SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, LPARAM(g_text.c_str()));
  plat::automation::PumpUntilIdle();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto get = [&](const char* name) {
    for (const auto& [key, value] : reporter.perIteration)
      if (key.rfind(name, 0) == 0) return value;
    return 0.0;
  };
  double baseCase = get("BM_Baseline<true>"), baseFold = get("BM_Baseline<false>");
  struct { const char* name; double time, base; } ratios[] = {
      {"Find Next, case matched", get("BM_FindNext<true>"), baseCase},
      {"Find Next, case ignored", get("BM_FindNext<false>"), baseFold},
      {"Replace All, 100 000 occurrences", get("BM_ReplaceAll"), baseCase},
  };
  for (const auto& r : ratios)
    if (r.base > 0) std::printf("ratio %-34s %.2f (goal <= 3)\n", r.name, r.time / r.base);
  benchmark::Shutdown();
  return 0;
}
