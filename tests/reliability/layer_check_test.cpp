// scripts/check-layers on small trees of its own: it passes an application that sees only
// platform/include and names each way an application source reaches past it, and each source
// the build leaves out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, since an ofstream creates none. An existing file is overwritten,
// and the temporary stream closes at the end of its statement, so the text is written out before
// the script runs.
void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A tree with a platform surface and one application source, compiled as the build would.
class LayerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(TestRoot()) / "tree";
    // Each test starts from an empty tree, as a source left over from another one could be named
    // as missing from the build.
    fs::remove_all(root_);
    Put(root_ / "platform/include/windows.h", "#pragma once\n#include <stddef.h>\n#include <stdint.h>\n");
    Put(root_ / "app/app.h", "#pragma once\n#include <windows.h>\n#include <string.h>\n");
    Put(root_ / "platform/user/window.cpp", "int w;\n");
    Put(root_ / "tests/one_test.cpp", "int t;\n");
  }

  // Writes the compile commands: the application source with its flags, the others plainly.
  void Compile(const std::string& appSource, const std::string& appFlags,
               const std::vector<std::string>& others = {"platform/user/window.cpp", "tests/one_test.cpp"}) {
    Put(root_ / "app/main.cpp", appSource);
    std::string db = "[\n";
    // Appends one compile command to db, ending in a comma and a newline; the source path appears
    // both as "file" and inside the command.
    auto entry = [&](const std::string& file, const std::string& flags) {
      db += "{\"directory\": \"" + (root_ / "build").string() + "\", \"file\": \"" + (root_ / file).string() +
            "\", \"command\": \"c++ " + flags + " -std=c++20 -o x.o -c " + (root_ / file).string() + "\"},\n";
    };
    entry("app/main.cpp", "-I" + (root_ / "app").string() + " -I" + (root_ / "platform/include").string() + " " +
                              appFlags);
    // These sources get the whole platform folder on their include path, which the application
    // source is not given.
    for (const auto& f : others) entry(f, "-I" + (root_ / "platform").string());
    // JSON allows no comma after the last entry, so its final two characters, the comma and the
    // newline, are cut. The application's entry is always there, so db is long enough even when
    // others is empty.
    db.resize(db.size() - 2);
    db += "\n]\n";
    Put(root_ / "build/compile_commands.json", db);
  }

  Ran Check() {
    // --root points the script at the small tree instead of the real sources; the last argument is
    // the folder holding compile_commands.json.
    return Shell("'" QUILLET_SOURCE_DIR "/scripts/check-layers' --root '" + root_.string() + "' '" +
                 (root_ / "build").string() + "'");
  }

  fs::path root_;
};

TEST_F(LayerCheck, AnApplicationOnThePlatformSurfaceAloneAndEverySourceBuiltPasses) {
  // The C++ library and the compiler's own intrinsics are no library beyond the platform.
  Compile("#include \"app.h\"\n#include <cstddef>\n#include <vector>\n#include <emmintrin.h>\nint main() { return 0; }\n",
          "-DUNICODE");
  Ran r = Check();
  EXPECT_EQ(r.status, 0) << r.out;
  // Three commands are in the database, but only app/main.cpp counts as an application
  // compilation, hence 1.
  EXPECT_NE(r.out.find("1 application compilations see only platform/include"), std::string::npos) << r.out;
}

TEST_F(LayerCheck, EachWayPastThePlatformSurfaceIsNamedWithTheFile) {
  // said is searched for as a part of the output. The header cases depend on the machine: zlib.h
  // and X11/Xlib.h must be installed under /usr/include, and cairo.h must not be found in the
  // compiler's default folders.
  struct Case {
    const char* what;
    std::string source, flags, said;
  } cases[] = {
      {"another include folder", "#include \"app.h\"\n", "-isystem /usr/include/cairo",
       "app/main.cpp: compiled with -isystem /usr/include/cairo"},
      {"another include folder joined to its flag", "#include \"app.h\"\n", "-I/usr/include/pango-1.0",
       "app/main.cpp: compiled with -I /usr/include/pango-1.0"},
      {"a header forced in", "#include \"app.h\"\n", "-include /usr/include/zlib.h", "compiled with -include"},
      {"a library header found without a folder", "#include \"app.h\"\n#include <zlib.h>\n", "",
       "app/main.cpp: reaches /usr/include/zlib.h (included by app/main.cpp)"},
      {"a window system header found without a folder", "#include <X11/Xlib.h>\n", "",
       "app/main.cpp: reaches /usr/include/X11/Xlib.h"},
      {"a header that only the platform's folders hold", "#include <cairo.h>\n", "",
       "app/main.cpp: does not compile against platform/include alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrites both main.cpp and the compile commands, so no case inherits the source or flags of
    // the one before.
    Compile(c.source, c.flags);
    Ran r = Check();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
}

TEST_F(LayerCheck, ASourceLeftOutOfTheBuildIsNamedUnlessItsFolderIsNotBuiltAtAll) {
  // tests/ counts as built because one_test.cpp there has a compile command, so its neighbour
  // without one is named.
  Put(root_ / "tests/two_test.cpp", "int u;\n");
  Put(root_ / "fuzz/load_fuzz.cpp", "int f;\n");  // fuzz/ is not part of this build
  Compile("#include \"app.h\"\n", "");
  Ran r = Check();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("tests/two_test.cpp: not in the build"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("one_test.cpp"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("load_fuzz.cpp"), std::string::npos) << r.out;
}

TEST_F(LayerCheck, NoCompileCommandsIsAnErrorNotAPass) {
  // Compile has not been called, so there is no build folder to read. Status 2 keeps a check that
  // could not run apart from status 1, a broken rule.
  Ran r = Check();
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("cannot read"), std::string::npos) << r.out;
  // An empty list can be read but gives nothing to check, which must not look like a pass.
  Put(root_ / "build/compile_commands.json", "[]\n");
  r = Check();
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("compiles no application source"), std::string::npos) << r.out;
}

}  // namespace
