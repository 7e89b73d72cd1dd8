// One end-to-end check of a text past 32 bits of bytes in the edit control: by default
// 2^31 + 2^24 units (4.3 GB of UTF-16), so that positions, lines and byte counts all pass
// 2^31, then Find Next and Replace All on it. It needs about twice the text's bytes in free
// memory (Replace All builds the new text beside the old): run it alone, on a quiet machine.
//
//   build/bench/long_text_bench [units]     (at most 4294967295)
//
// The source costs one MiB: the same pages mapped over and over, then a zero. Prints the time of
// WM_SETTEXT as a ratio to one copy of the text into fresh pages (the floor, measured in the
// same run), the peak over what was resident before in multiples of the text's bytes, and
// every answer checked against the text's known shape.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "app.h"
#include "automation/automation.h"
#include "kernel/parallel.h"
#include "resident.h"

namespace {

constexpr size_t kChunkUnits = size_t(1) << 19;  // one MiB
constexpr size_t kLine = 64;                     // 63 letters and LF

char16_t UnitAt(size_t pos) {
  size_t k = pos % kChunkUnits;
  return k % kLine == kLine - 1 ? u'\n' : char16_t(u'a' + k % 26);
}

// units of text followed by a zero, in address space only.
const char16_t* SparseText(size_t units) {
  size_t chunkBytes = kChunkUnits * sizeof(char16_t);
  size_t chunks = (units + kChunkUnits - 1) / kChunkUnits;
  size_t span = (chunks + 1) * chunkBytes;
  int fd = memfd_create("long-text", 0);
  if (fd < 0 || ftruncate(fd, off_t(chunkBytes)) != 0) return nullptr;
  std::u16string chunk(kChunkUnits, u'\0');
  for (size_t i = 0; i < kChunkUnits; ++i) chunk[i] = UnitAt(i);
  if (pwrite(fd, chunk.data(), chunkBytes, 0) != ssize_t(chunkBytes)) return nullptr;
  auto* base = static_cast<char*>(mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (base == MAP_FAILED) return nullptr;
  for (size_t i = 0; i < chunks; ++i)
    if (mmap(base + i * chunkBytes, chunkBytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) return nullptr;
  close(fd);
  // The zero after the last unit: a private writable page over the shared chunk.
  size_t endByte = units * sizeof(char16_t), page = size_t(sysconf(_SC_PAGESIZE));
  char* endPage = base + endByte / page * page;
  if (mmap(endPage, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
    return nullptr;
  auto* text = reinterpret_cast<char16_t*>(base);
  for (size_t p = (endPage - base) / sizeof(char16_t); p < units; ++p) text[p] = UnitAt(p);
  text[units] = 0;
  return text;
}

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int g_failures = 0;
void Check(bool ok, const char* what, unsigned long long got, unsigned long long want) {
  std::printf("%-4s %-52s %llu (expected %llu)\n", ok ? "ok" : "FAIL", what, got, want);
  if (!ok) ++g_failures;
}
void Expect(const char* what, unsigned long long got, unsigned long long want) { Check(got == want, what, got, want); }

LRESULT Send(HWND e, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(e, m, w, l); }

}  // namespace

int main(int argc, char** argv) {
  size_t units = (size_t(1) << 31) + (size_t(1) << 24);
  if (argc > 1) units = std::strtoull(argv[1], nullptr, 10);
  if (units < kLine * 4 || units > 0xFFFFFFFFull) {
    std::fprintf(stderr, "long_text_bench: units from %zu to 4294967295\n", kLine * 4);
    return 2;
  }
  units -= units % kLine;  // whole lines: the text ends with LF, and an empty last line follows
  size_t bytes = units * sizeof(char16_t);
  setenv("QUILLET_DISPLAY", "headless", 1);
  plat::automation::StartHeadless();
  const char16_t* source = SparseText(units);
  if (!source) {
    std::fprintf(stderr, "long_text_bench: no address space for the source\n");
    return 1;
  }
  std::printf("text: %zu units, %.2f GB of UTF-16, %zu lines\n", units, bytes / 1e9, units / kLine + 1);

  // The source's pages count as resident once read: read them before anything is measured.
  {
    volatile char16_t sink = 0;
    for (size_t p = 0; p < units; p += 2048) sink = char16_t(sink + source[p]);
  }
  // The floor: one copy into fresh pages (faulted in the same way the control's are), then given back.
  size_t resident = StatusBytes("VmRSS");
  ResetPeak();
  auto t0 = std::chrono::steady_clock::now();
  void* floor = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (floor == MAP_FAILED) {
    std::fprintf(stderr, "long_text_bench: no memory for the floor's copy\n");
    return 1;
  }
  plat::kernel::PopulateMapping(floor, bytes);
  std::memcpy(floor, source, bytes);
  double floorSeconds = Seconds(t0);
  size_t floorPeak = StatusBytes("VmHWM") - resident;
  munmap(floor, bytes);

  HWND e = CreateWindowExW(0, u"edit", u"", WS_OVERLAPPEDWINDOW | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL,
                           0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  if (!e) return 1;
  Send(e, EM_LIMITTEXT, 0);
  resident = StatusBytes("VmRSS");
  ResetPeak();
  t0 = std::chrono::steady_clock::now();
  LRESULT set = Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(source));
  double setSeconds = Seconds(t0);
  size_t setPeak = StatusBytes("VmHWM") - resident;
  if (!set) {
    std::printf("FAIL WM_SETTEXT refused the text, last error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  std::printf("ratio WM_SETTEXT / one copy into fresh pages       %.2f  (%.2f s against %.2f s)\n",
              setSeconds / floorSeconds, setSeconds, floorSeconds);
  std::printf("peak  WM_SETTEXT                                  %.2f x the text's bytes above resident (the copy: %.2f)\n",
              double(setPeak) / double(bytes), double(floorPeak) / double(bytes));

  size_t lines = units / kLine + 1;
  Expect("WM_GETTEXTLENGTH", Send(e, WM_GETTEXTLENGTH), units);
  Expect("EM_GETLINECOUNT", Send(e, EM_GETLINECOUNT), lines);
  size_t high = (size_t(1) << 31) + 5;
  size_t lastFull = lines - 2;
  if (high < units) {
    Expect("EM_LINEFROMCHAR past 2^31", Send(e, EM_LINEFROMCHAR, high), high / kLine);
    Expect("EM_LINEINDEX of a line starting past 2^31", Send(e, EM_LINEINDEX, high / kLine + 1), (high / kLine + 1) * kLine);
  }
  Expect("EM_LINEINDEX of the last full line", Send(e, EM_LINEINDEX, lastFull), lastFull * kLine);
  Expect("EM_LINEINDEX of the empty last line", Send(e, EM_LINEINDEX, lines - 1), units);
  Expect("EM_LINELENGTH near the end", Send(e, EM_LINELENGTH, units - 10), kLine - 1);
  Send(e, EM_SETSEL, units - 3, units - 1);
  DWORD a = 0, b = 0;
  Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  Expect("EM_GETSEL start near the end", a, units - 3);
  Expect("EM_GETSEL end near the end", b, units - 1);
  Expect("EM_LINEFROMCHAR of the selection (-1)", Send(e, EM_LINEFROMCHAR, WPARAM(-1)), lastFull);

  // An edit near the start shifts every following line start: the index does that lazily.
  Send(e, EM_SETSEL, 1, 1);
  const char16_t typed[] = u"x\r\ny";
  Send(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed));
  Expect("length after typing a line near the start", Send(e, WM_GETTEXTLENGTH), units + 4);
  Expect("line count after it", Send(e, EM_GETLINECOUNT), lines + 1);
  Expect("EM_LINEINDEX of the last full line after it", Send(e, EM_LINEINDEX, lastFull + 1), lastFull * kLine + 4);
  if (high < units)
    Expect("EM_LINEFROMCHAR past 2^31 after it", Send(e, EM_LINEFROMCHAR, high + 4), high / kLine + 1);
  auto* lent = reinterpret_cast<const char16_t*>(Send(e, EM_GETHANDLE));
  bool same = lent != nullptr;
  for (size_t p = units - 2 * kLine; same && p < units; ++p) same = lent[p + 4] == UnitAt(p);
  Check(same, "EM_GETHANDLE: the last two lines, shifted", same, 1);
  Check(lent && lent[units + 4] == 0, "EM_GETHANDLE: terminated", lent ? lent[units + 4] : 1, 0);
  char16_t line[kLine + 8] = {};
  WORD cap = kLine + 4;
  std::memcpy(line, &cap, sizeof(cap));
  Expect("EM_GETLINE of the last full line", Send(e, EM_GETLINE, lastFull + 1, reinterpret_cast<LPARAM>(line)), kLine - 1);
  Check(line[0] == UnitAt(lastFull * kLine) && line[kLine - 2] == UnitAt(lastFull * kLine + kLine - 2),
        "EM_GETLINE's units", line[0], UnitAt(lastFull * kLine));
  Send(e, EM_UNDO);
  Expect("length after undo", Send(e, WM_GETTEXTLENGTH), units);
  Expect("EM_LINEINDEX of the last full line after undo", Send(e, EM_LINEINDEX, lastFull), lastFull * kLine);

  // Find Next from past 2^31, then Replace All lengthening every line (CR before each LF).
  FindState f{};
  f.hwndEdit = e;
  size_t k = 26 * 3;  // "abcd" at a known place of every chunk
  for (int i = 0; i < 4; ++i) f.findText[i] = WCHAR(UnitAt(k + size_t(i)));
  f.findLength = 4;
  f.matchCase = TRUE;
  size_t from = (size_t(1) << 31) + 7, expect = from;
  auto matches = [&](size_t p) {
    for (int i = 0; i < 4; ++i)
      if (UnitAt(p + size_t(i)) != char16_t(f.findText[i])) return false;
    return true;
  };
  while (expect + 4 <= units && !matches(expect)) ++expect;
  if (from < units) {
    Send(e, EM_SETSEL, from, from);
    t0 = std::chrono::steady_clock::now();
    int found = FindAndSelect(&f);
    double findSeconds = Seconds(t0);
    Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    Expect("Find Next from past 2^31: found", found, 1);
    Expect("Find Next from past 2^31: where", a, expect);
    std::printf("time  Find Next                                   %.3f s\n", findSeconds);
  }
  // Replace All holds the new text beside the old: past about 3 G units that is more than
  // this machine should be asked for, and past 4 G units the editor refuses it anyway.
  size_t longer = units + units / kLine;
  bool replace = units <= size_t(3000000000ull);
  if (!replace) std::printf("skip  Replace All: the text is too long to hold it twice\n");
  f.findText[0] = u'\n';
  f.findText[1] = 0;
  f.findLength = 1;
  f.replaceText[0] = u'\r';
  f.replaceText[1] = u'\n';
  f.replaceText[2] = 0;
  f.replaceLength = 2;
  if (replace) {
    resident = StatusBytes("VmRSS");
    ResetPeak();
    t0 = std::chrono::steady_clock::now();
    int replaced = ReplaceAll(&f);
    double replaceSeconds = Seconds(t0);
    size_t replacePeak = StatusBytes("VmHWM") - resident;
    Expect("Replace All of every LF by CR LF: done", replaced, 1);
    Expect("its length", Send(e, WM_GETTEXTLENGTH), longer);
    Expect("its line count", Send(e, EM_GETLINECOUNT), lines);
    Expect("its last line's start", Send(e, EM_LINEINDEX, lines - 1), longer);
    Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    Expect("its selection: the last replacement", a, longer - 2);
    Expect("its modified flag", Send(e, EM_GETMODIFY), TRUE);
    std::printf("time  Replace All                                 %.2f s (%.2f x the first copy)\n", replaceSeconds,
                replaceSeconds / floorSeconds);
    std::printf("peak  Replace All                                 %.2f x the text's bytes above resident\n",
                double(replacePeak) / double(bytes));
  }

  // One unit more than the control ever holds is refused as too large; the text stays.
  const char16_t* tooLong = SparseText(size_t(0xFFFFFFFFull) + 1);
  if (!tooLong) {
    std::fprintf(stderr, "long_text_bench: no address space for the longer source\n");
    return 1;
  }
  SetLastError(0);
  Expect("WM_SETTEXT of 2^32 units", Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tooLong)), FALSE);
  Expect("its last error (ERROR_FILE_TOO_LARGE)", GetLastError(), ERROR_FILE_TOO_LARGE);
  Expect("the text it kept", Send(e, WM_GETTEXTLENGTH), replace ? longer : units);
  DestroyWindow(e);
  std::printf("%s\n", g_failures ? "FAILED" : "all answers right");
  return g_failures ? 1 : 0;
}
