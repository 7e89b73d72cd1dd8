// The floor for opening a file: one read into one buffer, the text widened to UTF-16 with the
// platform's converter (size pass, then conversion; nothing for UTF-16 files), and the line ends
// found with memchr. Prints the milliseconds of the best of a few runs.
//   open_floor FILE [RUNS]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double OpenOnce(const char* path, size_t* lines) {
  auto t0 = std::chrono::steady_clock::now();
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st {};
  fstat(fd, &st);
  size_t n = static_cast<size_t>(st.st_size);
  char* data = static_cast<char*>(malloc(n + 3));
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, data + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  memset(data + got, 0, 3);
  size_t count = 0;
  if (got >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE) {
    // Already UTF-16: only the line ends (a 0x0A byte at an even offset with a zero after it).
    for (const char* p = data + 2; (p = static_cast<const char*>(memchr(p, '\n', data + got - p))); ++p)
      if ((p - data) % 2 == 0 && p[1] == 0) ++count;
  } else {
    bool bom = got >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0;
    const char* text = bom ? data + 3 : data;
    int len = static_cast<int>(got - (bom ? 3 : 0));
    UINT cp = bom ? CP_UTF8 : CP_ACP;
    int units = len ? MultiByteToWideChar(cp, 0, text, len, nullptr, 0) : 0;
    auto* wide = static_cast<char16_t*>(malloc((static_cast<size_t>(units) + 1) * 2));
    if (units) MultiByteToWideChar(cp, 0, text, len, wide, units);
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\n', data + got - p))); ++p) ++count;
    free(wide);
  }
  free(data);
  *lines = count;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: open_floor FILE [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 3;
  double best = -1;
  size_t lines = 0;
  for (int i = 0; i < runs; ++i) {
    double ms = OpenOnce(argv[1], &lines);
    if (ms < 0) {
      perror(argv[1]);
      return 1;
    }
    if (best < 0 || ms < best) best = ms;
  }
  printf("%.1f %zu\n", best, lines);
  return 0;
}
