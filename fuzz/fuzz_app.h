// Set-up shared by the fuzz targets that drive the program: a private home, registry and
// station in a fresh temporary folder (removed at exit), then the headless screen.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/automation.h"

namespace fuzzapp {

inline std::string& Root() {
  static std::string root;
  return root;
}

inline void RemoveRoot() {
  if (Root().empty()) return;
  std::string cmd = "rm -rf '" + Root() + "'";
  if (system(cmd.c_str()) != 0) {
  }
}

inline void StartPrivateHeadless() {
  char tmpl[] = "/tmp/quillet-fuzz-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) abort();
  Root() = dir;
  setenv("HOME", dir, 1);
  setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("QUILLET_REGISTRY", (Root() + "/registry").c_str(), 1);
  setenv("QUILLET_STATION", (Root() + "/station").c_str(), 1);
  setenv("QUILLET_DISPLAY", "headless", 1);
  atexit(RemoveRoot);
  plat::automation::StartHeadless();
}

}  // namespace fuzzapp
