// Typing while recovery copies are kept: the longest keystroke on a 50 MB line (goal <= 10 ms)
// with copies on, against the same typing without them, and how long after the last keystroke
// its copy is on disk (goal <= 2 s). Keystrokes go through the message loop, as the keyboard's
// do, so pieces of a copy taken while the program is idle count against the keystroke after them.
#include <benchmark/benchmark.h>
#include <windows.h>
#include <recovery.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"
#include "edit_windows.h"
#include "recovery/copy_file.h"
#include "recovery/keeper.h"

namespace {

using Clock = std::chrono::steady_clock;
HWND g_parent = nullptr;

std::u16string OneLine(size_t units) {
  std::u16string t;
  t.reserve(units + 32);
  while (t.size() < units) t += u"lorem ipsum dolor sit amet ";
  t.resize(units);
  return t;
}

HWND MakeEdit(bool wrap, const std::u16string& text) {
  HWND e = MakeBenchEdit(g_parent, wrap);
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(e, EM_SETSEL, text.size() / 2, text.size() / 2);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  UpdateWindow(e);
  return e;
}

// Runs the loop for ms as an idle program does (timers, pieces of a copy).
void Idle(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  MSG m;
  while (Clock::now() < until) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    usleep(200);
  }
}

struct Run {
  double longestMs = 0;
  int copiesStarted = 0;
};

// keys keystrokes about 10 ms apart; each timed from its arrival in the queue to its paint.
Run Type(HWND e, int keys, bool copies) {
  Run r;
  bool wasCopying = false;
  MSG m;
  // The first keystroke after a load pays the editor's one-time work with or without copies.
  SendMessageW(e, WM_CHAR, u'k', 1);
  UpdateWindow(e);
  Idle(10);
  for (int i = 0; i < keys; ++i) {
    auto t0 = Clock::now();
    PostMessageW(e, WM_CHAR, i % 7 == 6 ? u' ' : u'k', 1);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (copies) RecoveryKeepCopy(e, u"\\bench\\line.txt", 0, nullptr);  // what the program does on EN_UPDATE
    UpdateWindow(e);
    r.longestMs = std::max(r.longestMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    auto idleUntil = t0 + std::chrono::milliseconds(10);
    while (Clock::now() < idleUntil) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      bool c = plat::recovery::Copying();
      if (c && !wasCopying) ++r.copiesStarted;
      wasCopying = c;
      usleep(200);
    }
  }
  return r;
}

void BM_KeystrokeWithCopies(benchmark::State& st) {
  static const std::u16string line = OneLine(25 * 1024 * 1024);
  HWND e = MakeEdit(true, line);
  for (auto _ : st) {
    SendMessageW(e, WM_CHAR, u'k', 1);
    RecoveryKeepCopy(e, u"\\bench\\line.txt", 0, nullptr);
    UpdateWindow(e);
  }
  RecoveryDropCopy(e);
  DestroyWindow(e);
}
BENCHMARK(BM_KeystrokeWithCopies)->Iterations(200);

void Summary() {
  std::printf("\n== typing with recovery copies (same run) ==\n");
  bool ok = true;
  auto report = [&](const char* what, double value, double limit) {
    bool pass = value <= limit;
    ok = ok && pass;
    std::printf("%-66s %8.3f  (goal <= %.1f) %s\n", what, value, limit, pass ? "ok" : "OVER");
  };
  const std::u16string line = OneLine(25 * 1024 * 1024);
  for (bool wrap : {true, false}) {
    char label[160];
    HWND plain = MakeEdit(wrap, line);
    Run without = Type(plain, 300, false);
    DestroyWindow(plain);
    HWND e = MakeEdit(wrap, line);
    Run with = Type(e, 300, true);
    std::snprintf(label, sizeof label, "50MB line, wrap %s: longest keystroke, copies on, ms (%d copies) [off %.2f ms]",
                  wrap ? "on" : "off", with.copiesStarted, without.longestMs);
    report(label, with.longestMs, 10.0);
    if (with.copiesStarted == 0) {
      std::printf("  no copy was taken while typing: the figure above measures nothing\n");
      ok = false;
    }
    // The last keystroke's copy: on disk within two seconds, holding the whole text.
    SendMessageW(e, WM_CHAR, u'Z', 1);
    RecoveryKeepCopy(e, u"\\bench\\line.txt", 0, nullptr);
    auto t0 = Clock::now();
    while (plat::recovery::Busy() && Clock::now() - t0 < std::chrono::seconds(30)) Idle(5);
    double onDisk = std::chrono::duration<double>(Clock::now() - t0).count();
    auto* st = plat::controls::edit::StateOf(e);
    auto copy = plat::recovery::ReadCopyFile(plat::recovery::OwnCopyPath());
    bool whole = copy && copy->text.size() == st->text.length() && copy->text == st->text.substr(0, st->text.length());
    std::snprintf(label, sizeof label, "50MB line, wrap %s: last keystroke to its copy on disk, s%s", wrap ? "on" : "off",
                  whole ? "" : " (COPY WRONG)");
    report(label, whole ? onDisk : 99.0, 2.0);
    RecoveryDropCopy(e);
    DestroyWindow(e);
  }
  std::printf("== %s ==\n", ok ? "all goals met" : "some goals missed");
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/quillet-recovery-bench-XXXXXX";
  const char* state = mkdtemp(tmpl);
  if (state) setenv("XDG_STATE_HOME", state, 1);
  plat::automation::StartHeadless();
  g_parent = MakeBenchParent(u"RecoveryBenchParent");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Summary();
  benchmark::Shutdown();
  if (state) {
    std::string cmd = std::string("rm -rf '") + state + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  return 0;
}
