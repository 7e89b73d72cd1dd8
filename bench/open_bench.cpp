// Opening a 100 MB UTF-8 file the editor's way (LoadDocument, then the editor's first paint)
// against the open floor measured in the same run: one read, the platform's conversion to
// UTF-16 (size pass, then conversion) and a memchr pass over the line ends. Two files: lines of
// ASCII words, and the same with about 30 % of the characters outside ASCII (kana and kanji).
// Prints the ratio to the floor (goal <= 2) and the memory held at the peak of the open and
// after it, in multiples of N = the file's bytes (goals <= 3 and <= 2.1): VmHWM and VmRSS above
// what was resident before, the peak reset through clear_refs. The editor maps the converted
// text's pages while the loader's own mapping of them holds none, so no page counts twice.
//   open_bench [--benchmark_filter=...]      OPEN_BENCH_MB=100 sets the size
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app.h"
#include "automation/automation.h"
#include "kernel/paths.h"
#include "ratio_reporter.h"
#include "resident.h"

namespace {

std::string g_folder;
std::string g_files[2];
size_t g_bytes[2];
const char* const kNames[2] = {"lines", "mixed"};

// Lines of about 60 characters of random words; `mixed` draws 30 % of its words from kana and
// kanji (three bytes each in UTF-8).
std::string MakeText(size_t target, bool mixed) {
  std::mt19937 rnd(7);
  auto pick = [&](size_t n) { return size_t(rnd() % n); };
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (size_t k = 2 + pick(8); k > 0; --k) w += char('a' + pick(26));
    words.push_back(w);
  }
  if (mixed)
    for (int i = 3500; i < 5000; ++i) {
      std::string w;
      for (size_t k = 2 + pick(5); k > 0; --k) {
        char32_t c = pick(2) ? char32_t(0x3042 + pick(0x52)) : char32_t(0x4E00 + pick(0x80));
        w += char(0xE0 | (c >> 12));
        w += char(0x80 | ((c >> 6) & 0x3F));
        w += char(0x80 | (c & 0x3F));
      }
      words[size_t(i)] = w;
    }
  std::string block;
  for (int line = 0; line < 20000; ++line) {
    size_t chars = 0;
    while (chars < 60) {
      const std::string& w = words[pick(words.size())];
      if (chars) block += ' ';
      block += w;
      chars += w.size() + 1;
    }
    block += '\n';
  }
  std::string text;
  text.reserve(target + block.size());
  while (text.size() < target) text += block;
  return text;
}

// The floor, as bench/open_floor does it.
size_t OpenFloor(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  struct stat st {};
  fstat(fd, &st);
  size_t n = size_t(st.st_size);
  char* data = static_cast<char*>(malloc(n + 3));
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, data + got, n - got);
    if (r <= 0) break;
    got += size_t(r);
  }
  close(fd);
  memset(data + got, 0, 3);
  int units = MultiByteToWideChar(CP_ACP, 0, data, int(got), nullptr, 0);
  auto* wide = static_cast<char16_t*>(malloc((size_t(units) + 1) * 2));
  MultiByteToWideChar(CP_ACP, 0, data, int(got), wide, units);
  size_t count = 0;
  for (const char* p = data; (p = static_cast<const char*>(memchr(p, '\n', size_t(data + got - p)))); ++p) ++count;
  free(wide);
  free(data);
  return count;
}

void EmptyEditor() {
  SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, LPARAM(u""));
  plat::automation::PumpUntilIdle();
}

void BM_Floor(benchmark::State& state, size_t i) {
  const std::string& path = g_files[i];
  for (auto _ : state)
    if (!OpenFloor(path.c_str())) state.SkipWithError("floor failed");
}

// Memory, in N, above what was resident before the last open: its peak and what it keeps.
double g_peakN[2], g_afterN[2];

void BM_Open(benchmark::State& state, size_t i) {
  std::u16string device = plat::paths::ToDevice(g_files[i]);
  for (auto _ : state) {
    state.PauseTiming();
    EmptyEditor();
    ResetPeak();
    double before = double(StatusBytes("VmRSS"));
    std::char_traits<char16_t>::copy(g_app.filePath, device.c_str(), device.size() + 1);
    state.ResumeTiming();
    if (!LoadDocument()) state.SkipWithError("LoadDocument failed");
    UpdateWindow(g_app.hwndEdit);
    state.PauseTiming();
    double n = double(g_bytes[i]);
    g_peakN[i] = (double(StatusBytes("VmHWM")) - before) / n;
    g_afterN[i] = (double(StatusBytes("VmRSS")) - before) / n;
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QUILLET_DISPLAY", "headless", 1);
  setenv("QUILLET_ACP", "65001", 1);
  char folder[] = "/tmp/open-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
  setenv("XDG_STATE_HOME", (g_folder + "/state").c_str(), 1);
  setenv("QUILLET_REGISTRY", (g_folder + "/registry").c_str(), 1);
  setenv("QUILLET_STATION", (g_folder + "/station").c_str(), 1);
  const char* mb = getenv("OPEN_BENCH_MB");
  size_t target = size_t(mb && atoi(mb) > 0 ? atoi(mb) : 100) * 1000 * 1000;
  for (size_t i = 0; i < 2; ++i) {
    g_files[i] = g_folder + "/" + kNames[i] + ".txt";
    std::string text = MakeText(target, i == 1);
    std::ofstream(g_files[i], std::ios::binary).write(text.data(), std::streamsize(text.size()));
    g_bytes[i] = text.size();
  }
  plat::automation::StartHeadless();
  if (!StartInstance(GetModuleHandleW(nullptr), nullptr, SW_SHOW)) {
    std::fprintf(stderr, "open_bench: no instance\n");
    return 1;
  }
  plat::automation::PumpUntilIdle();

  for (size_t i = 0; i < 2; ++i) {
    // Floor and open alternate per file, so that both see the same load on the machine.
    benchmark::RegisterBenchmark((std::string("Floor_") + kNames[i]).c_str(), BM_Floor, i)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("Open_") + kNames[i]).c_str(), BM_Open, i)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (size_t i = 0; i < 2; ++i) {
    double ratio = reporter.Ratio(std::string("Open_") + kNames[i], std::string("Floor_") + kNames[i]);
    if (ratio > 0)
      std::printf("ratio open/floor %-6s %.2f (goal <= 2)   peak %.2f N (goal <= 3)   after open %.2f N (goal <= 2.1)\n",
                  kNames[i], ratio, g_peakN[i], g_afterN[i]);
  }
  benchmark::Shutdown();
  for (size_t i = 0; i < 2; ++i) unlink(g_files[i].c_str());
  std::string cmd = "rm -rf '" + g_folder + "'";
  if (system(cmd.c_str()) != 0) {
  }
  return 0;
}
