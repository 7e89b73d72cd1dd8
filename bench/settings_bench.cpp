// The settings store at start-up with many keys: reading and checking a store image of 5 000,
// 20 000 and 40 000 keys, and the start-up's own reads (open the key, query both values) on a
// 40 000-key store file. Prints the 40 000-key figures and how the time grows with the keys:
// a linear reader takes about 8 times as long for 8 times the keys (the goal is well under
// 100 ms for 40 000 keys).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kernel/registry_store.h"
#include "kernel/settings.h"

namespace reg = plat::registry;

namespace {

// Keys below Software, each with a value, and the program's own key with its two settings.
std::vector<uint8_t> StoreImage(int keys) {
  reg::Store s;
  s.CreateKey(u"HKEY_CURRENT_USER\\Software\\mirell\\Quillet");
  reg::Key* own = s.FindKey(u"HKEY_CURRENT_USER\\Software\\mirell\\Quillet");
  own->values.push_back({u"FontInfo", REG_BINARY, std::vector<uint8_t>(92, 1)});
  own->values.push_back({u"NoWordWrap", REG_DWORD, {1, 0, 0, 0}});
  for (int i = static_cast<int>(s.keys.size()); i < keys; ++i) {
    std::string n = std::to_string(i);
    s.keys.push_back({u"HKEY_CURRENT_USER\\Software\\k" + std::u16string(n.begin(), n.end()),
                      {{u"v", REG_DWORD, {uint8_t(i), 0, 0, 0}}}});
  }
  return reg::SerializeStore(s);
}

std::map<int, std::vector<uint8_t>> g_images;

void BM_ParseStore(benchmark::State& state) {
  const std::vector<uint8_t>& image = g_images[int(state.range(0))];
  for (auto _ : state) {
    reg::Store s;
    if (!reg::ParseStore(image, s)) state.SkipWithError("the store did not read");
    benchmark::DoNotOptimize(s.keys.data());
  }
  state.counters["bytes"] = double(image.size());
}

// What LoadSettings does at start-up, on the store file.
void BM_StartupReads(benchmark::State& state) {
  for (auto _ : state) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\mirell\\Quillet", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      state.SkipWithError("no key");
      break;
    }
    BYTE font[92];
    DWORD size = sizeof font;
    DWORD wrap = 0, wrapSize = sizeof wrap;
    RegQueryValueExW(key, u"FontInfo", nullptr, nullptr, font, &size);
    RegQueryValueExW(key, u"NoWordWrap", nullptr, nullptr, reinterpret_cast<BYTE*>(&wrap), &wrapSize);
    RegCloseKey(key);
    if (size != 92 || wrap != 1) state.SkipWithError("the settings were not read");
  }
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> msPerIteration;  // by full name
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) {
        std::string name = r.benchmark_name();
        name = name.substr(0, name.find("/min_time"));
        msPerIteration[name] = 1e3 * r.real_accumulated_time / double(r.iterations);
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_ParseStore)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StartupReads)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) {
  for (int n : {5000, 20000, 40000}) g_images[n] = StoreImage(n);
  char dir[] = "/tmp/quillet-settings-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/registry";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::vector<uint8_t>& big = g_images[40000];
  if (fd < 0 || write(fd, big.data(), big.size()) != static_cast<ssize_t>(big.size())) return 1;
  close(fd);
  plat::settings::Override("QUILLET_REGISTRY", file);

  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  unlink(file.c_str());
  rmdir(dir);

  auto& ms = reporter.msPerIteration;
  double k5 = ms["BM_ParseStore/5000"], k40 = ms["BM_ParseStore/40000"];
  if (k5 > 0 && k40 > 0) {
    std::printf("40000 keys (%zu bytes): read and checked in %.2f ms (goal well under 100 ms)\n", big.size(), k40);
    std::printf("growth 5000 -> 40000 keys: %.1f times the time for 8 times the keys (linear: about 8)\n",
                k40 / k5);
  }
  if (ms["BM_StartupReads"] > 0)
    std::printf("start-up reads of the settings from a 40000-key store file: %.2f ms\n", ms["BM_StartupReads"]);
  benchmark::Shutdown();
  return 0;
}
