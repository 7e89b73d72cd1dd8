// Device paths and the platform's settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kernel/paths.h"
#include "kernel/settings.h"

namespace paths = plat::paths;
namespace settings = plat::settings;

TEST(KernelPaths, HostAndDeviceForms) {
  struct Case {
    std::string host;
    std::u16string device;
  };
  // Each row is checked in both directions, so conversion must lose nothing. The third row mixes a
  // space with a character outside ASCII, which is held in different encodings on the two sides.
  const Case cases[] = {
      {"/home/ann/notes.txt", u"\\home\\ann\\notes.txt"},
      {"/", u"\\"},
      {"/tmp/a b/\u5909.txt", u"\\tmp\\a b\\\u5909.txt"},
      {"/srv/x.tar.gz", u"\\srv\\x.tar.gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths::ToDevice(c.host), c.device) << c.host;
    EXPECT_EQ(paths::ToHost(c.device), c.host) << c.host;
  }
  // Tidied on the way: repeated separators and "." segments go.
  EXPECT_EQ(paths::ToDevice("/home//ann/./notes.txt"), u"\\home\\ann\\notes.txt");
  EXPECT_EQ(paths::ToHost(u"\\home\\\\ann\\.\\notes.txt"), "/home/ann/notes.txt");
  // Forward slashes in a device path still separate folders.
  EXPECT_EQ(paths::ToHost(u"\\home/ann\\notes.txt"), "/home/ann/notes.txt");
  // An empty path stays empty and does not turn into the current folder.
  EXPECT_EQ(paths::ToHost(u""), "");
}

TEST(KernelPaths, RelativePathsResolveAgainstTheCurrentFolder) {
  // Read at run time, since the expected results depend on where the tests are started.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  EXPECT_EQ(paths::MakeAbsolute("notes.txt"), here + "/notes.txt");
  EXPECT_EQ(paths::MakeAbsolute("./sub/notes.txt"), here + "/sub/notes.txt");
  EXPECT_EQ(paths::MakeAbsolute("/abs/x"), "/abs/x");
  EXPECT_EQ(paths::ToHost(u"notes.txt"), here + "/notes.txt");
  EXPECT_EQ(paths::ToHost(u"sub\\notes.txt"), here + "/sub/notes.txt");
  // The relative name is made absolute during conversion, so converting back gives the full path
  // and not the bare name.
  std::u16string dev = paths::ToDevice("notes.txt");
  EXPECT_EQ(dev.substr(0, 1), u"\\");
  EXPECT_EQ(paths::ToHost(dev), here + "/notes.txt");
}

TEST(KernelPaths, HomeFolder) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(paths::HomeDevicePath(), paths::ToDevice(home));
}

TEST(KernelSettings, DefaultsAndOverrides) {
  settings::Override("QUILLET_SCREEN", "");
  settings::Override("QUILLET_DPI", "");
  EXPECT_EQ(settings::ScreenWidth(), 480);
  EXPECT_EQ(settings::ScreenHeight(), 640);
  EXPECT_EQ(settings::Dpi(), 192);
  settings::Override("QUILLET_SCREEN", "800x600");
  settings::Override("QUILLET_DPI", "96");
  // The new values show at once although the getters were already called above, so results may not
  // be cached past an override.
  EXPECT_EQ(settings::ScreenWidth(), 800);
  EXPECT_EQ(settings::ScreenHeight(), 600);
  EXPECT_EQ(settings::Dpi(), 96);
  // Nonsense falls back to the defaults.
  for (const char* bad : {"800", "x600", "-5x4", "99999999x2", "axb"}) {
    // The bad values lack a part, are negative, are too large or are not numbers. Width and height
    // fall back together: "800" does not keep its 800, nor "99999999x2" its 2.
    settings::Override("QUILLET_SCREEN", bad);
    EXPECT_EQ(settings::ScreenWidth(), 480) << bad;
    EXPECT_EQ(settings::ScreenHeight(), 640) << bad;
  }
  settings::Override("QUILLET_DPI", "0");
  EXPECT_EQ(settings::Dpi(), 192);
  settings::Override("QUILLET_DISPLAY", "headless");
  EXPECT_EQ(settings::Display(), "headless");
  settings::Override("QUILLET_DISPLAY", "");
  EXPECT_EQ(settings::Display(), "x11");

  settings::Override("QUILLET_REGISTRY", "/tmp/elsewhere/reg");
  // An explicit registry path is used as it stands, whereas the configuration and home folders
  // below get a subpath appended.
  EXPECT_EQ(settings::RegistryPath(), "/tmp/elsewhere/reg");
  settings::Override("QUILLET_REGISTRY", "");
  settings::Override("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(settings::RegistryPath(), "/cfg/quillet/registry");
  settings::Override("XDG_CONFIG_HOME", "");
  settings::Override("HOME", "/home/ann");
  EXPECT_EQ(settings::RegistryPath(), "/home/ann/.config/quillet/registry");

  settings::Override("QUILLET_STATION", "");
  settings::Override("XDG_RUNTIME_DIR", "/run/user/1000");
  settings::Override("DISPLAY", ":0");
  // The display name becomes part of a folder name, with its colon replaced: ":0" gives
  // "quillet-_0".
  EXPECT_EQ(settings::StationDir(), "/run/user/1000/quillet-_0");
  settings::Override("QUILLET_STATION", "/tmp/st");
  // An explicit station folder wins although the runtime folder and display are still set.
  EXPECT_EQ(settings::StationDir(), "/tmp/st");
}

TEST(KernelSettings, AnsiCodePageFromTheLocale) {
  settings::Override("QUILLET_ACP", "");
  struct Case {
    const char* locale;
    unsigned cp;
  };
  // The part after the dot selects the code page, so "ja_JP" gives 932 or 20932 depending on its
  // encoding. Names without that part give 65001, which is UTF-8.
  const Case cases[] = {{"C", 65001},           {"POSIX", 65001},          {"", 65001},
                        {"en_US.UTF-8", 65001}, {"ja_JP.SJIS", 932},       {"ja_JP.eucJP", 20932},
                        {"de_DE.ISO-8859-1", 28591}, {"ru_RU.KOI8-R", 20866}, {"zh_CN.GBK", 936}};
  for (const Case& c : cases) {
    settings::Override("LC_ALL", c.locale);
    // The two lower-ranking variables are cleared so that the result comes from LC_ALL alone and
    // not from the machine's own locale.
    settings::Override("LC_CTYPE", "");
    settings::Override("LANG", "");
    EXPECT_EQ(settings::AnsiCodePage(), c.cp) << c.locale;
  }
  settings::Override("LC_ALL", "");
  settings::Override("LANG", "ja_JP.SJIS");
  EXPECT_EQ(settings::AnsiCodePage(), 932u);
  settings::Override("QUILLET_ACP", "1252");
  // The explicit code page beats the locale, which still asks for 932.
  EXPECT_EQ(settings::AnsiCodePage(), 1252u);
}
