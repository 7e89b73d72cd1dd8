// Quillet as desktop software: what `cmake --install` puts in place (checked with the desktop's
// own validators), the Debian package, and the two options that answer and end.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/quillet_instances.h"
#include "../support/test_support.h"
#include "kernel/resources.h"
#include "resource.h"

namespace {

bool HaveTool(const std::string& tool) { return Shell("command -v " + tool).status == 0; }

// All three execute bits are required, for owner, group and others: mode 0755 passes, while 0744
// leaves 0100 after the mask and fails.
bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// A fresh directory under the test's root.
std::string Scratch(const std::string& name) {
  return FreshFolder(TestRoot() + "/" + name);
}

// Kept as text because each size goes into a path as it stands; atoi turns it into a number for
// the comparison.
const char* const kIconSizes[] = {"16", "32", "48", "64", "128", "256"};

// Every installed file under root (prefix /usr) and the validators' verdicts.
void ExpectInstalledTree(const std::string& root) {
  const std::string usr = root + "/usr";
  EXPECT_TRUE(Executable(usr + "/bin/quillet"));
  EXPECT_TRUE(Executable(usr + "/bin/quillet-ctl"));

  const std::string desktop = usr + "/share/applications/quillet.desktop";
  std::string entry = FileContents(desktop);
  // The newlines on both sides make the whole line match, so an extra value or a longer key does
  // not pass.
  EXPECT_NE(entry.find("\nExec=quillet %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=text/plain;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=quillet\n"), std::string::npos) << entry;
  // The X window's class is the main window's class name.
  EXPECT_NE(entry.find("\nStartupWMClass=QUILLET\n"), std::string::npos) << entry;
  Ran v = Shell("desktop-file-validate '" + desktop + "'");
  EXPECT_EQ(v.status, 0) << v.out;
  // Output is refused as well as a bad status, so a remark printed with exit status 0 still fails.
  EXPECT_EQ(v.out, "");

  const std::string metainfo = usr + "/share/metainfo/net.mirell.Quillet.metainfo.xml";
  EXPECT_NE(FileContents(metainfo).find("<launchable type=\"desktop-id\">quillet.desktop</launchable>"), std::string::npos);
  Ran a = Shell("appstreamcli validate --no-net '" + metainfo + "'");
  // Here the status alone decides and the output only explains a failure; --no-net keeps the
  // result independent of the network.
  EXPECT_EQ(a.status, 0) << a.out;

  for (const char* size : kIconSizes) {
    std::string png = usr + "/share/icons/hicolor/" + size + "x" + size + "/apps/quillet.png";
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    // Cairo returns a surface object even when loading fails, and the error shows only in its
    // status, so that comes before the size. A failed ASSERT leaves this helper, not the test that
    // called it.
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
    EXPECT_EQ(cairo_image_surface_get_width(s), atoi(size)) << png;
    EXPECT_EQ(cairo_image_surface_get_height(s), atoi(size)) << png;
    cairo_surface_destroy(s);
  }
  std::string svg = FileContents(usr + "/share/icons/hicolor/scalable/apps/quillet.svg");
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg.substr(0, 80);
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);

  std::string man = FileContents(usr + "/share/man/man1/quillet.1");
  EXPECT_EQ(man.rfind(".TH QUILLET 1 ", 0), 0u);
  // The page's source is searched here, not its rendering, so the option's hyphen appears with its
  // roff backslash.
  for (const char* must : {".SH SYNOPSIS", ".SH OPTIONS", "\\-new", ".SH SETTINGS", "FontInfo", "NoWordWrap",
                           ".SH FILES", "quillet/registry"})
    EXPECT_NE(man.find(must), std::string::npos) << must;
  // Rendering is checked only where man is installed. The fixed width keeps the line breaks the
  // same on every terminal, as a break inside the phrase would hide it.
  if (HaveTool("man")) {
    Ran m = Shell("MANWIDTH=80 man -l '" + usr + "/share/man/man1/quillet.1'");
    EXPECT_EQ(m.status, 0) << m.out;
    EXPECT_NE(m.out.find("small plain-text editor"), std::string::npos) << m.out;
  }

  // The installed program answers.
  Ran ver = Shell("'" + usr + "/bin/quillet' --version");
  // The program is started from the scratch tree, so it has to run from a place other than its
  // /usr prefix.
  EXPECT_EQ(ver.status, 0);
  EXPECT_EQ(ver.out, "Quillet 1.3\n");
}

}  // namespace

TEST(DesktopInstall, InstallPutsEveryFileInPlaceAndTheValidatorsAcceptThem) {
  // A missing validator fails the test instead of skipping it.
  for (const char* tool : {"desktop-file-validate", "appstreamcli"})
    ASSERT_TRUE(HaveTool(tool)) << tool << " is missing: run scripts/deps";
  std::string root = Scratch("destdir");
  // DESTDIR is put in front of the prefix, so files meant for /usr/bin land in root/usr/bin and
  // the real /usr is not written.
  Ran r = Shell("DESTDIR='" + root + "' cmake --install '" QUILLET_BINARY_DIR "' --prefix /usr");
  ASSERT_EQ(r.status, 0) << r.out;
  ExpectInstalledTree(root);
}

TEST(DesktopInstall, DesktopIconsAreThePictureOfTheProgramsIcon) {
  std::string root = Scratch("icons");
  ASSERT_EQ(Shell("DESTDIR='" + root + "' cmake --install '" QUILLET_BINARY_DIR "' --prefix /usr").status, 0);
  namespace res = plat::resources;
  res::Id group;
  group.number = IDI_APP;
  for (int size : {16, 32}) {
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    ASSERT_TRUE(res::LoadIconImage(group, size, argb, w, h));
    // The loops below use size as the row length of argb, so another width would misplace the
    // pixels.
    ASSERT_EQ(w, size);
    std::string png = root + "/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                      "/apps/quillet.png";
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    // Cairo asks for a flush before the pixel data is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Rows in the cairo surface are stride bytes apart, which may be more than size * 4, while
        // argb is packed without gaps.
        uint32_t got = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        uint32_t want = argb[size_t(y) * size + x];
        // Transparent in both, or the same opaque colour (cairo keeps premultiplied pixels).
        if ((want >> 24) == 0) {
          EXPECT_EQ(got >> 24, 0u) << size << ": " << x << "," << y;
        } else {
          // Plain and premultiplied values agree only at full alpha. A half-transparent red
          // 0x80FF0000 would be held as 0x80800000 and fail, so the icon's pixels must be fully
          // opaque or fully transparent at these sizes.
          EXPECT_EQ(got, want) << size << ": " << x << "," << y;
          ++opaque;
        }
      }
    // Keeps an empty picture from passing: more than 64 of the 256 pixels must be opaque at size
    // 16, and more than 256 of 1024 at size 32.
    EXPECT_GT(opaque, size * size / 4);
    cairo_surface_destroy(s);
  }
}

TEST(DesktopInstall, DebianPackageHoldsTheInstallAndRunsFromAScratchRoot) {
  for (const char* tool : {"cpack", "dpkg-deb", "xdg-mime"})
    ASSERT_TRUE(HaveTool(tool)) << tool << " is missing: run scripts/deps";
  // What scripts/package does, on this build.
  std::string out = Scratch("package");
  // Run inside the build directory, where cpack looks for its configuration by default; -B sends
  // the package to the scratch folder.
  Ran r = Shell("cd '" QUILLET_BINARY_DIR "' && cpack -G DEB -B '" + out + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // The version is part of the name, so a new version has to be changed here, in the Version field
  // below and in the --version checks.
  std::string deb = out + "/quillet_1.3_amd64.deb";
  ASSERT_EQ(access(deb.c_str(), R_OK), 0) << r.out;

  EXPECT_EQ(Shell("dpkg-deb -f '" + deb + "' Package").out, "quillet\n");
  EXPECT_EQ(Shell("dpkg-deb -f '" + deb + "' Version").out, "1.3\n");
  std::string depends = Shell("dpkg-deb -f '" + deb + "' Depends").out;
  // A search for the bare name, so a version condition after it does not matter.
  for (const char* dep : {"fonts-ipafont-gothic", "fonts-dejavu-core", "libpango-1.0-0", "libx11-6"})
    EXPECT_NE(depends.find(dep), std::string::npos) << depends;
  std::string listing = Shell("dpkg-deb -c '" + deb + "'").out;
  // The closing newline ends the path, so quillet is not found merely through quillet-ctl. The man
  // page has none, so a longer name passes there too.
  for (const char* path : {"./usr/bin/quillet\n", "./usr/bin/quillet-ctl\n", "./usr/share/applications/quillet.desktop\n",
                           "./usr/share/man/man1/quillet.1", "./usr/share/icons/hicolor/scalable/apps/quillet.svg\n"})
    EXPECT_NE(listing.find(path), std::string::npos) << path << "\n" << listing;

  std::string root = Scratch("root");
  // Unpacks the files without installing the package, so the system's package database stays as it
  // is.
  ASSERT_EQ(Shell("dpkg-deb -x '" + deb + "' '" + root + "'").status, 0);
  ExpectInstalledTree(root);

  // Chosen as the default for plain text, the entry is what the desktop finds.
  std::string env = "env -i PATH=/usr/bin:/bin HOME='" + root + "/home' XDG_CONFIG_HOME='" + root +
                    "/home/.config' XDG_DATA_HOME='" + root + "/home/.local/share' XDG_DATA_DIRS='" + root + "/usr/share' ";
  // The environment above starts empty and points home, configuration and data into the scratch
  // root, so the user's own default programs are neither read nor changed.
  std::filesystem::create_directories(root + "/home");
  ASSERT_EQ(Shell(env + "xdg-mime default quillet.desktop text/plain").status, 0);
  EXPECT_EQ(Shell(env + "xdg-mime query default text/plain").out, "quillet.desktop\n");
}

TEST(DesktopInstall, HelpAndVersionAnswerOnlyAsTheSoleArgument) {
  Ran help = Shell("QUILLET_DISPLAY=headless '" QUILLET_EXE "' --help");
  EXPECT_EQ(help.status, 0);
  // Only the first line of the help is fixed; the version's answer must match in full.
  EXPECT_EQ(help.out.rfind("Usage: quillet [-new] [FILE]\n", 0), 0u) << help.out;
  Ran version = Shell("QUILLET_DISPLAY=headless '" QUILLET_EXE "' --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Quillet 1.3\n");
}

class OptionNamedFile : public instances::InstancesTest {};

TEST_F(OptionNamedFile, BesideOtherArgumentsTheOptionsNameFiles) {
  std::string dir = TestRoot() + "/files";
  std::filesystem::create_directories(dir);
  {
    // Each stream is a temporary that closes at the end of its statement, so the text is written
    // out before any launch.
    std::ofstream(dir + "/--help") << "a file called --help";
    std::ofstream(dir + "/--version") << "a file called --version";
  }
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The arguments are relative names, so the working directory must be the one that holds the
  // files.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::u16string text;
  };
  // With -new in front, the option is no longer the sole argument and is taken as a file name,
  // with or without a leading "./".
  const Case cases[] = {{{"-new", "--help"}, u"a file called --help"},
                        {{"-new", "./--version"}, u"a file called --version"}};
  for (const Case& c : cases) {
    // Windows from earlier cases may still be open, so only one that was not there before the
    // launch counts.
    std::vector<HWND> before = instances::Instances();
    Launch(c.args);
    HWND found = nullptr;
    EXPECT_TRUE(instances::WaitFor([&] {
      // A window can appear before its editor or text is ready; such a window is passed over and
      // looked at again on the next try.
      for (HWND h : instances::Instances())
        if (std::find(before.begin(), before.end(), h) == before.end() && instances::EditorOf(h) &&
            instances::TextOf(instances::EditorOf(h)) == c.text)
          found = h;
      return found != nullptr;
    })) << c.args[1];
  }
  // The loop uses EXPECT, so a failed case still gets here and later tests find the old working
  // directory.
  ASSERT_EQ(chdir(cwd), 0);
}
