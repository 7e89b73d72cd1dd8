// Shared helpers for tests.
#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "files.h"

// A private folder for this test process (home, registry and station live in it).
const std::string& TestRoot();

// What a shell command did: its exit status (-1 when it did not exit) and its output.
struct Ran {
  int status = -1;
  std::string out;
};

// Runs a shell command with stderr joined to stdout.
inline Ran Shell(const std::string& cmd) {
  Ran r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
