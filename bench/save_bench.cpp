// Saving a 100 MB document the editor's way (WM_GETTEXT, the UTF-8 conversion, a new file
// written beside the old and moved over it) against the least a save can do: the same
// conversion of the same text and one write of the bytes. Prints the ratio; the goal is 2 or less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app.h"
#include "automation/automation.h"
#include "kernel/paths.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kBytes = 100u * 1000 * 1000;

std::u16string g_text;
std::string g_folder;
HWND g_edit;

void BuildText() {
  const char16_t* words[] = {u"lorem ", u"ipsum ", u"dolor ", u"sit ", u"amet, ", u"consectetur ", u"adipiscing "};
  g_text.reserve(kBytes + 64);
  size_t line = 0;
  for (unsigned i = 0; g_text.size() < kBytes; ++i) {
    g_text += words[i % 7];
    if (g_text.size() - line > 60) {
      g_text += u"\r\n";
      line = g_text.size();
    }
  }
}

// The baseline: convert the text as a save must, then write it with one write().
void BM_ConvertAndWrite(benchmark::State& state) {
  std::string path = g_folder + "/baseline.txt";
  for (auto _ : state) {
    int n = WideCharToMultiByte(CP_UTF8, 0, g_text.data(), int(g_text.size()), nullptr, 0, nullptr, nullptr);
    char* bytes = static_cast<char*>(malloc(size_t(n)));
    WideCharToMultiByte(CP_UTF8, 0, g_text.data(), int(g_text.size()), bytes, n, nullptr, nullptr);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes, size_t(n)) != n) state.SkipWithError("write failed");
    close(fd);
    free(bytes);
  }
}

void BM_SaveDocument(benchmark::State& state) {
  std::u16string device = plat::paths::ToDevice(g_folder + "/saved.txt");
  std::char_traits<char16_t>::copy(g_app.filePath, device.c_str(), device.size() + 1);
  g_app.hwndEdit = g_edit;
  g_app.encoding = &g_encodings[1];  // UTF-8 with its mark
  for (auto _ : state)
    if (!SaveDocument()) state.SkipWithError("SaveDocument failed");
}


}  // namespace

BENCHMARK(BM_ConvertAndWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  plat::automation::StartHeadless();
  char folder[] = "/tmp/save-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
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
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double base = reporter.perIteration["BM_ConvertAndWrite"];
  if (base > 0)
    std::printf("ratio %-16s %.2f (goal <= 2)\n", "BM_SaveDocument", reporter.perIteration["BM_SaveDocument"] / base);
  benchmark::Shutdown();
  unlink((g_folder + "/baseline.txt").c_str());
  unlink((g_folder + "/saved.txt").c_str());
  rmdir(folder);
  return 0;
}
