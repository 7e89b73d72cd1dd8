// Code-page conversion of a 32 MB document against copying the same bytes once. Prints each
// ratio; the goal is 4 or less for mostly-ASCII text (one conversion per load and per save).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/settings.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kBytes = 32u << 20;

std::string g_utf8;
std::u16string g_wide;
std::string g_latin;  // the same lines in Windows-1252, accented letters in place of the Japanese
std::u16string g_latinWide;

void BuildText() {
  // Mostly ASCII lines, one Japanese line in eight.
  const std::string ascii = "The quick brown fox jumps over the lazy dog, 0123456789.\r\n";
  const std::string japanese = "\xE5\xA4\x89\xE6\x9B\xB4\xE3\x82\x92\xE4\xBF\x9D\xE5\xAD\x98\r\n";
  g_utf8.reserve(kBytes + 64);
  for (int line = 0; g_utf8.size() < kBytes; ++line) g_utf8 += (line % 8 == 7) ? japanese : ascii;
  int n = MultiByteToWideChar(CP_UTF8, 0, g_utf8.data(), int(g_utf8.size()), nullptr, 0);
  g_wide.resize(size_t(n));
  MultiByteToWideChar(CP_UTF8, 0, g_utf8.data(), int(g_utf8.size()), g_wide.data(), n);
  const std::string accented = "caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x80\r\n";
  g_latin.reserve(kBytes + 64);
  for (int line = 0; g_latin.size() < kBytes; ++line) g_latin += (line % 8 == 7) ? accented : ascii;
  n = MultiByteToWideChar(1252, 0, g_latin.data(), int(g_latin.size()), nullptr, 0);
  g_latinWide.resize(size_t(n));
  MultiByteToWideChar(1252, 0, g_latin.data(), int(g_latin.size()), g_latinWide.data(), n);
}

// The yardstick: the bytes copied once into a buffer of the converted size.
void BM_Copy(benchmark::State& state) {
  std::vector<char16_t> out(g_wide.size());
  for (auto _ : state) {
    std::memcpy(out.data(), g_utf8.data(), std::min(g_utf8.size(), out.size() * 2));
    benchmark::ClobberMemory();
  }
}

// As the loader does it: measure, then convert.
void BM_Utf8ToWide(benchmark::State& state) {
  std::vector<char16_t> out(g_wide.size());
  for (auto _ : state) {
    int n = MultiByteToWideChar(CP_UTF8, 0, g_utf8.data(), int(g_utf8.size()), nullptr, 0);
    MultiByteToWideChar(CP_UTF8, 0, g_utf8.data(), int(g_utf8.size()), out.data(), n);
    benchmark::ClobberMemory();
  }
}

void BM_WideToUtf8(benchmark::State& state) {
  std::vector<char> out(g_utf8.size());
  for (auto _ : state) {
    int n = WideCharToMultiByte(CP_UTF8, 0, g_wide.data(), int(g_wide.size()), nullptr, 0, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, g_wide.data(), int(g_wide.size()), out.data(), n, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
}

// A legacy 8-bit file: measure, convert; and back.
void BM_Cp1252ToWide(benchmark::State& state) {
  std::vector<char16_t> out(g_latinWide.size());
  for (auto _ : state) {
    int n = MultiByteToWideChar(1252, 0, g_latin.data(), int(g_latin.size()), nullptr, 0);
    MultiByteToWideChar(1252, 0, g_latin.data(), int(g_latin.size()), out.data(), n);
    benchmark::ClobberMemory();
  }
}

void BM_WideToCp1252(benchmark::State& state) {
  std::vector<char> out(g_latin.size());
  for (auto _ : state) {
    int n = WideCharToMultiByte(1252, 0, g_latinWide.data(), int(g_latinWide.size()), nullptr, 0, nullptr, nullptr);
    WideCharToMultiByte(1252, 0, g_latinWide.data(), int(g_latinWide.size()), out.data(), n, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Utf8ToWide)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_WideToUtf8)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Cp1252ToWide)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_WideToCp1252)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) {
  BuildText();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double base = reporter.perIteration["BM_Copy"];
  for (const char* name : {"BM_Utf8ToWide", "BM_WideToUtf8", "BM_Cp1252ToWide", "BM_WideToCp1252"})
    if (base > 0) std::printf("ratio %-16s %.2f (goal <= 4)\n", name, reporter.perIteration[name] / base);
  benchmark::Shutdown();
  return 0;
}
