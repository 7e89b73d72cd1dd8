// Saving a 100 MB document the editor's way (the editor's text read in place, converted and
// written piece by piece into a replacement file that is reserved, synced and moved over the old
// one) against the least a save can do: the same conversion of the same text into a buffer made
// once, one write of the bytes to a new file and one fsync, the two alternating. Done for UTF-8,
// UTF-16 and Windows-1252; prints each ratio's median, min and max (goal 3 or less) and each
// save's peak memory in N, the file's bytes (goal 3 or less).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app.h"
#include "automation/automation.h"
#include "kernel/paths.h"
#include "resident.h"

namespace {

constexpr size_t kUnits = 100u * 1000 * 1000;

std::u16string g_text;
std::string g_folder;
HWND g_edit;

struct Encoding {
  const char* name;
  const EncodingEntry* row;
  UINT codePage;  // 0: UTF-16, written as it is
};
std::vector<Encoding> g_encodings3;

// Lines of words with a few accented letters and signs that Windows-1252 holds too, so that every
// encoding keeps the text and the conversion has more than ASCII to do.
void BuildText() {
  const char16_t* words[] = {u"lorem ", u"ipsum ", u"café ", u"dolor ", u"naïve ", u"sit ", u"amet, ",
                             u"consectetur ", u"€uro ", u"adipiscing "};
  g_text.reserve(kUnits + 64);
  size_t line = 0;
  for (unsigned i = 0; g_text.size() < kUnits; ++i) {
    g_text += words[i % 10];
    if (g_text.size() - line > 60) {
      g_text += u"\r\n";
      line = g_text.size();
    }
  }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The floor: convert into a buffer already made, write it to a new file with one write(), fsync.
// Seconds taken, or a negative number when the write failed.
double Floor(const Encoding& e, std::vector<char>& converted) {
  std::string path = g_folder + "/floor.txt";
  // A new file each time, the old one let go before the clock starts: truncating it is not the floor.
  unlink(path.c_str());
  Clock::time_point start = Clock::now();
  const char* bytes = reinterpret_cast<const char*>(g_text.data());
  size_t count = g_text.size() * 2;
  if (e.codePage != 0) {
    count = size_t(WideCharToMultiByte(e.codePage, 0, g_text.data(), int(g_text.size()), converted.data(),
                                       int(converted.size()), nullptr, nullptr));
    bytes = converted.data();
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0 && write(fd, bytes, count) == ssize_t(count) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok ? Seconds(start) : -1;
}

void PrepareSave(const Encoding& e) {
  std::u16string device = plat::paths::ToDevice(g_folder + "/saved.txt");
  std::char_traits<char16_t>::copy(g_app.filePath, device.c_str(), device.size() + 1);
  g_app.hwndEdit = g_edit;
  g_app.encoding = e.row;
}

// Each iteration saves once and does the floor once, one right after the other, so that both
// meet the same load; the iteration's time is the save's, the ratios are kept pair by pair.
std::map<std::string, std::vector<double>> g_ratios;

void BM_SaveAgainstFloor(benchmark::State& state, const Encoding& e) {
  std::vector<char> converted;
  if (e.codePage != 0) converted.assign(g_text.size() * 3, 0);
  PrepareSave(e);
  std::vector<double>& ratios = g_ratios[e.name];
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool saved = SaveDocument() != 0;
    double save = Seconds(start);
    double floor = Floor(e, converted);
    if (!saved || floor <= 0) {
      state.SkipWithError("a save or the floor failed");
      break;
    }
    state.SetIterationTime(save);
    ratios.push_back(save / floor);
  }
}

size_t FileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? size_t(f.tellg()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  plat::automation::StartHeadless();
  char folder[] = "/var/tmp/save-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
  g_encodings3 = {{"UTF-8", &g_encodings[1], CP_UTF8}, {"UTF-16", &g_encodings[0], 0},
                  {"Windows-1252", Windows1252Encoding(), 1252}};
  BuildText();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"SaveBenchParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"SaveBenchParent", u"bench", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr,
                                nullptr, nullptr);
  g_edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 0, 460, 560,
                           parent, nullptr, nullptr, nullptr);
  SendMessageW(g_edit, EM_LIMITTEXT, WPARAM(-1), 0);
  SendMessageW(g_edit, WM_SETTEXT, 0, LPARAM(g_text.c_str()));
  for (const Encoding& e : g_encodings3)
    benchmark::RegisterBenchmark((std::string("Save_") + e.name).c_str(),
                                 [&e](benchmark::State& s) { BM_SaveAgainstFloor(s, e); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(7);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const Encoding& e : g_encodings3) {
    std::vector<double> r = g_ratios[e.name];
    if (r.empty()) continue;
    std::sort(r.begin(), r.end());
    std::printf("ratio %-14s save / convert+write+fsync median %.2f, min %.2f, max %.2f over %zu pairs (goal <= 3)\n",
                e.name, r[r.size() / 2], r.front(), r.back(), r.size());
  }

  // Peaks, each from what is resident before it: the editor holding the text, and nothing else
  // (the benchmark's own copy of the text is let go first).
  std::u16string().swap(g_text);
  for (const Encoding& e : g_encodings3) {
    PrepareSave(e);
    size_t before = StatusBytes("VmRSS");
    ResetPeak();
    if (!SaveDocument()) std::printf("SaveDocument failed\n");
    size_t peak = StatusBytes("VmHWM");
    double n = double(FileSize(g_folder + "/saved.txt"));
    std::printf("peak  %-14s %.2f N, %.2f N above the %.2f N resident before (goal <= 3; N = %.0f bytes)\n", e.name,
                peak / n, (double(peak) - double(before)) / n, before / n, n);
  }
  benchmark::Shutdown();
  unlink((g_folder + "/floor.txt").c_str());
  unlink((g_folder + "/saved.txt").c_str());
  rmdir(folder);
  return 0;
}
