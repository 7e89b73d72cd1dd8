// The program's entry on the host: picks the screen, registers the resources, builds the device
// command line from argv and runs WinMain.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "kernel/paths.h"
#include "kernel/resources.h"
#include "kernel/settings.h"
#include "kernel/utf.h"
#include "station/station.h"
#include "user/start.h"

extern "C" const unsigned char quillet_res_start[], quillet_res_end[];

namespace {

std::u16string CommandLine(int argc, char** argv) {
  // A process started by CreateProcessW gets its command line exactly as given.
  if (const char* exact = getenv("QUILLET_CMDLINE")) {
    std::u16string cmd = plat::utf::ToUtf16(exact);
    unsetenv("QUILLET_CMDLINE");
    return cmd;
  }
  std::u16string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd.push_back(u' ');
    std::string arg = argv[i];
    if (arg == "-new") cmd += u"-new";
    else if (!arg.empty()) cmd += plat::paths::ToDevice(plat::paths::MakeAbsolute(arg));
  }
  return cmd;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plat;
  std::unique_ptr<display::Backend> backend =
      settings::Display() == "headless" ? display::MakeHeadless() : display::MakeX11();
  if (!backend || !backend->Open(settings::ScreenWidth(), settings::ScreenHeight(), settings::Dpi())) {
    if (settings::Display() == "headless") fprintf(stderr, "quillet: cannot set up the headless screen\n");
    return 1;  // the X11 screen has said why
  }
  int dpi = backend->Dpi();
  display::Install(std::move(backend));
  user::StartWithModule(quillet_res_start, static_cast<size_t>(quillet_res_end - quillet_res_start), dpi);
  station::Start();
  std::u16string cmd = CommandLine(argc, argv);
  int rc = WinMain(resources::ModuleHandle(), nullptr, cmd.data(), SW_SHOW);
  station::Stop();
  return rc;
}
