// A window that comes up on a desktop without a window manager takes the keyboard: what the
// user types goes to the window in front, not to an instance now hidden behind it.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

const std::string kExe = QUILLET_EXE;

struct NewWindowFocus : ::testing::Test {
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xprop"})
      if (!e2e::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(xvfb.ok());
    peer = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
  }
  Window WindowOf(const e2e::Instance& inst) {
    Window w = 0;
    e2e::WaitFor([&] {
      w = e2e::WindowOfPid(peer, inst.pid);
      return e2e::Viewable(peer, w);
    }, 20000);
    return e2e::Viewable(peer, w) ? w : 0;
  }
  std::string Title(Window w) { return e2e::TitleViaXprop(xvfb.display(), w); }
  int Xdo(const std::string& args) {
    int st = 0;
    e2e::Run(xvfb.display(), "xdotool " + args, &st);
    return st;
  }

  e2e::Xvfb xvfb;
  e2e::Sandbox box;
  Display* peer = nullptr;
};

TEST_F(NewWindowFocus, TypingGoesToTheInstanceThatCameUpLast) {
  ASSERT_TRUE(PutFileContents(box.root + "/a.txt", "first\n"));
  e2e::Instance a, b;
  e2e::Launch(a, box, xvfb.display().c_str(), kExe, {"a.txt"}, box.root);
  Window wa = WindowOf(a);
  ASSERT_NE(wa, 0u) << a.Stderr();
  // The first instance holds the keyboard explicitly, as after the user picked it; the pointer
  // rests outside both windows.
  ASSERT_EQ(Xdo("windowfocus --sync " + std::to_string(wa)), 0);
  ASSERT_EQ(Xdo("mousemove 1000 760"), 0);
  e2e::Launch(b, box, xvfb.display().c_str(), kExe, {"-new"}, box.root);
  Window wb = WindowOf(b);
  ASSERT_NE(wb, 0u) << b.Stderr();
  ASSERT_TRUE(e2e::WaitFor([&] { return Title(wb) == "Quillet"; }, 10000));
  ASSERT_EQ(Xdo("type --delay 20 x"), 0);
  EXPECT_TRUE(e2e::WaitFor([&] { return Title(wb) == "*Quillet"; }, 10000)) << Title(wb);
  EXPECT_EQ(Title(wa), "a - Quillet") << "the hidden instance took the keys";
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(FileContents(box.root + "/a.txt"), "first\n");
}

}  // namespace
