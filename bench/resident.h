// The process's resident memory, for the benchmarks' peak figures.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status such as "VmRSS" or "VmHWM", in bytes; 0 when it is missing.
inline size_t StatusBytes(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return size_t(std::strtoull(line.c_str() + n + 1, nullptr, 10)) * 1024;
  return 0;
}

// Starts the peak resident size (VmHWM) again from what is resident now.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
