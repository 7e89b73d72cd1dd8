// Each test process gets its own home, registry, station and recovery copies, then the headless
// screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "automation/automation.h"
#include "kernel/settings.h"
#include "test_support.h"

namespace {
std::string g_root;
}

const std::string& TestRoot() { return g_root; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/quillet-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  g_root = dir;
  // One locale for the whole process and the instances it starts, never the caller's.
  const char* locale = getenv("QUILLET_TEST_LOCALE");
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(var);
  setenv("LANG", locale && *locale ? locale : "C.UTF-8", 1);
  setenv("HOME", (g_root).c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", g_root.c_str(), 1);
  setenv("XDG_STATE_HOME", (g_root + "/state").c_str(), 1);
  setenv("QUILLET_REGISTRY", (g_root + "/registry").c_str(), 1);
  setenv("QUILLET_STATION", (g_root + "/station").c_str(), 1);
  setenv("QUILLET_DISPLAY", "headless", 1);
  if (!getenv("QUILLET_NO_HEADLESS")) plat::automation::StartHeadless();
  int rc = RUN_ALL_TESTS();
  if (!getenv("QUILLET_KEEP_TEST_ROOT")) RemoveTree(g_root);
  return rc;
}
