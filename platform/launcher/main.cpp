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
#include "launcher/embedded_resources.h"
#include "station/station.h"
#include "user/start.h"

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

const char kUsage[] =
    "Usage: quillet [-new] [FILE]\n"
    "A small plain-text editor: ANSI, UTF-8 and UTF-16 files, find and replace, several windows.\n"
    "\n"
    "  FILE       open this file; a running Quillet opens it and comes to the front\n"
    "  -new       start another window even when one is running\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/quillet/registry. See quillet(1).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace plat;
  // Alone on the command line these two answer and end; anywhere else they name a file.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    printf("Quillet %s\n", QUILLET_VERSION);
    return 0;
  }
  std::unique_ptr<display::Backend> backend =
      settings::Display() == "headless" ? display::MakeHeadless() : display::MakeX11();
  if (!backend || !backend->Open(settings::ScreenWidth(), settings::ScreenHeight(), settings::Dpi())) {
    if (settings::Display() == "headless") fprintf(stderr, "quillet: cannot set up the headless screen\n");
    return 1;  // the X11 screen has said why
  }
  int dpi = backend->Dpi();
  display::Install(std::move(backend));
  std::span<const uint8_t> res = launcher::EmbeddedResources();
  resources::RegisterModule(res.data(), res.size());
  user::Start(dpi);
  station::Start();
  std::u16string cmd = CommandLine(argc, argv);
  int rc = WinMain(resources::ModuleHandle(), nullptr, cmd.data(), SW_SHOW);
  station::Stop();
  return rc;
}
