// The X11 screen on its own, on a private Xvfb: frames, repaint from the kept frame, identity,
// keys and mouse through XTEST, desktop close and resize, the clipboard both ways (with INCR),
// no spurious wake-ups, and the end of the process when the display goes away.
#include "display/display.h"

// X.h names event numbers FocusOut and Expose: take our kinds first.
namespace {
// The X headers define these names as macros, so once they are included the compiler would see
// InputEvent::10 instead of InputEvent::FocusOut. Later code has to use the two constants.
constexpr auto kFocusOutKind = plat::display::InputEvent::FocusOut;
constexpr auto kExposeKind = plat::display::InputEvent::Expose;
}  // namespace

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <future>

#include "e2e_support.h"

using plat::display::Backend;
using plat::display::Frame;
using plat::display::InputEvent;

namespace {

// The peers run on threads with their own connections.
const bool kThreads = (XInitThreads(), true);

// Each test gets its own server, a backend under test and a second, independent connection that
// looks at the result from outside. The two connections are not ordered against each other, so
// what the backend sends has to be awaited through the peer, usually with Pump.
struct X11Screen : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(kThreads);
    if (!e2e::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb.ok());
    // The backend reads DISPLAY when it opens, so the variable has to name the private server
    // before Open below.
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    peer = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(peer, nullptr);
    screen = plat::display::MakeX11();
    // Tests that present frames rely on this size: their pixel buffers are 200 x 150 to match it.
    ASSERT_TRUE(screen->Open(200, 150, 192));
  }
  void TearDown() override {
    // The backend closes while its server still runs. TearDown also runs after a skipped or failed
    // SetUp, when both pointers may still be null.
    screen.reset();
    if (peer) XCloseDisplay(peer);
  }

  // Drains the screen's events into events until until() holds (a hang guard bounds it).
  template <class F>
  bool Pump(F until, int timeoutMs = 10000) {
    // With a condition that never holds, Pump simply drains for the given time. Several tests use
    // it that way to let late events arrive.
    auto end = e2e::Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Draining comes before the check, so the condition sees the newest events, and the check
      // comes before the deadline, so it is tried at least once.
      screen->Drain([&](const InputEvent& e) { events.push_back(e); });
      if (until()) return true;
      if (e2e::Clock::now() > end) return false;
      pollfd p{screen->EventFd(), POLLIN, 0};
      // The wait is cut into 20 ms steps because many conditions depend on the server's state or
      // on another thread, and neither makes this descriptor readable.
      poll(&p, 1, 20);
    }
  }

  // Finds the backend's window from outside by walking the root's direct children and comparing
  // their process id property with our own. It returns 0 when none matches. Two live windows of
  // this process would be ambiguous, since the first match wins.
  Window FindOurs() {
    Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(peer, DefaultRootWindow(peer), &rootRet, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        auto pid = e2e::GetProperty(peer, kids[i], "_NET_WM_PID");
        // Xlib returns 32-bit property items as longs, so the size is checked against a long
        // before the cast.
        if (pid && pid->size() >= sizeof(long) && *reinterpret_cast<const long*>(pid->data()) == getpid())
          found = kids[i];
      }
      XFree(kids);
    }
    return found;
  }

  // A frame of w x h, colour per pixel from f(x, y).
  template <class F>
  std::vector<uint32_t> MakePixels(int w, int h, F f) {
    // Pixels are stored row by row without padding, with the top byte set to FF. The callback
    // supplies only the lower 24 bits, as 0xRRGGBB.
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | f(x, y);
    return px;
  }
  void Show(const std::vector<uint32_t>& px, int w, int h, RECT dirty) {
    // The last field is the row length in bytes: 200 pixels give 800.
    Frame f{px.data(), w, h, w * 4};
    screen->Present(f, dirty);
  }
  // Reads one pixel back from the server. The window must be viewable and the point inside it, or
  // the server reports an error instead of an image.
  uint32_t PixelOnScreen(Window w, int x, int y) {
    XImage* img = XGetImage(peer, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // A real result is masked to 24 bits, so this value can never equal an expected colour and a
    // failed read cannot pass as a match.
    if (!img) return 0xDEADBEEF;
    uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // Presents a full grey frame and drains until the window is viewable. A timeout is recorded but
  // does not stop the test, as a function returning a value cannot use ASSERT, so callers check
  // for a zero window themselves.
  Window MapAndFind() {
    auto px = MakePixels(200, 150, [](int, int) { return 0x808080u; });
    Show(px, 200, 150, RECT{0, 0, 200, 150});
    Window w = 0;
    EXPECT_TRUE(Pump([&] {
      w = FindOurs();
      return e2e::Viewable(peer, w);
    }));
    return w;
  }
  // Asks for the focus and waits until the server itself reports it on this window. Keys sent by
  // xdotool go to the focused window, so sending them earlier could lose the first ones.
  void Focus(Window w) {
    screen->Raise();
    EXPECT_TRUE(Pump([&] {
      Window f = 0;
      int rev = 0;
      XGetInputFocus(peer, &f, &rev);
      return f == w;
    }));
    // Events from mapping and focusing are dropped, so the test counts only what it causes itself.
    events.clear();
  }
  // Returns copies in order of arrival, which lets tests compare sequences by index.
  std::vector<InputEvent> Only(InputEvent::Kind k) const {
    std::vector<InputEvent> out;
    for (auto& e : events)
      if (e.kind == k) out.push_back(e);
    return out;
  }

  // Declared first and therefore destroyed last: the server outlives the backend and the peer
  // connection.
  e2e::Xvfb xvfb;
  Display* peer = nullptr;
  std::unique_ptr<Backend> screen;
  std::vector<InputEvent> events;
};

// The colour encodes the position, so a shifted or swapped picture is noticed: pixel (10, 20) must
// be 0x0A1440 and (199, 149) must be 0xC79540.
TEST_F(X11Screen, FramesAppearAndExposedAreasRepaintFromTheLastFrame) {
  EXPECT_EQ(screen->Width(), 200);
  EXPECT_EQ(screen->Height(), 150);
  EXPECT_EQ(screen->Dpi(), 192);
  auto px = MakePixels(200, 150, [](int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40u; });
  Show(px, 200, 150, RECT{0, 0, 200, 150});
  Window w = 0;
  ASSERT_TRUE(Pump([&] {
    w = FindOurs();
    return e2e::Viewable(peer, w);
  }));
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(w, 10, 20) == ((10u << 16) | (20u << 8) | 0x40u); }));
  EXPECT_EQ(PixelOnScreen(w, 199, 149), (199u << 16) | (149u << 8) | 0x40u);

  // Only the dirty part is taken from a new frame: the rest stays as shown.
  auto next = MakePixels(200, 150, [](int, int) { return 0x00FF00u; });
  // Right and bottom are exclusive: this rectangle covers 50 to 59 both ways. The new frame is
  // green everywhere, so green at (49, 55) or (60, 60) would mean that too much was copied.
  Show(next, 200, 150, RECT{50, 50, 60, 60});
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(w, 55, 55) == 0x00FF00u; }));
  EXPECT_EQ(PixelOnScreen(w, 49, 55), (49u << 16) | (55u << 8) | 0x40u);
  EXPECT_EQ(PixelOnScreen(w, 60, 60), (60u << 16) | (60u << 8) | 0x40u);

  // A window over ours goes away: the uncovered part comes back without a new frame.
  Window cover = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 120, 120, 0, 0, 0x0000FF);
  XSetWindowAttributes a{};
  // With override-redirect a window manager leaves the cover alone, so it appears exactly where it
  // was asked for.
  a.override_redirect = True;
  XChangeWindowAttributes(peer, cover, CWOverrideRedirect, &a);
  XMapRaised(peer, cover);
  XSync(peer, False);
  // The root is read here because it shows whichever window is on top. Reading our own window
  // where it is covered gives undefined contents.
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(DefaultRootWindow(peer), 10, 20) == 0x0000FFu; }));
  XDestroyWindow(peer, cover);
  XSync(peer, False);
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(w, 10, 20) == ((10u << 16) | (20u << 8) | 0x40u); }));
  // This point was under the cover too. Green here shows that the partial update was merged into
  // the kept frame, not just drawn on the screen.
  EXPECT_EQ(PixelOnScreen(w, 55, 55), 0x00FF00u);
  EXPECT_TRUE(Only(kExposeKind).empty()) << "repainted from the kept frame, not asked for";

  // Out-of-range and empty dirty rectangles are clipped, not trusted.
  Show(next, 200, 150, RECT{-50, -50, 5000, 5000});
  // Left is greater than right here, so the rectangle is empty. The wait below passes only if the
  // oversized rectangle before it was cut down to the frame and drawn.
  Show(next, 200, 150, RECT{30, 30, 10, 10});
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(w, 10, 20) == 0x00FF00u; }));
}

// The same without shared memory (a remote display): plain images, dirty parts only.
TEST(X11Plain, FramesWithoutSharedMemory) {
  if (!e2e::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  // The switch has to be set before Open and is removed right after it, so later tests in this
  // process are not affected.
  setenv("QUILLET_NO_SHM", "1", 1);
  Display* peer = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(peer, nullptr);
  auto s = plat::display::MakeX11();
  ASSERT_TRUE(s->Open(80, 60, 96));
  unsetenv("QUILLET_NO_SHM");
  std::vector<uint32_t> a(80 * 60, 0xFF102030u), b(80 * 60, 0xFFA0B0C0u);
  s->Present(Frame{a.data(), 80, 60, 320}, RECT{0, 0, 80, 60});
  // The second frame follows before anything was drained. Its rectangle covers 10 to 19, so (15,
  // 15) must come from b while (5, 5) and (20, 20) keep the colour of a.
  s->Present(Frame{b.data(), 80, 60, 320}, RECT{10, 10, 20, 20});
  auto pixel = [&](Window w, int x, int y) {
    XImage* img = XGetImage(peer, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed read gives 0, which matches neither of the two colours.
    uint32_t p = img ? uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF : 0;
    if (img) XDestroyImage(img);
    return p;
  };
  Window w = 0;
  EXPECT_TRUE(e2e::WaitFor([&] {
    // There is no fixture loop in this test, so the condition itself has to run the screen's event
    // handling.
    s->Drain([](const InputEvent&) {});
    w = e2e::WindowOfPid(peer, getpid());
    return e2e::Viewable(peer, w) && pixel(w, 15, 15) == 0xA0B0C0u;
  }));
  EXPECT_EQ(pixel(w, 5, 5), 0x102030u);
  EXPECT_EQ(pixel(w, 20, 20), 0x102030u);
  s.reset();
  XCloseDisplay(peer);
}

TEST_F(X11Screen, IdentityForTheDesktop) {
  screen->SetClassName(u"QuilletMain");
  screen->SetTitle(u"notes - Quillet");
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  XSync(peer, False);
  EXPECT_EQ(e2e::GetProperty(peer, w, "_NET_WM_NAME").value_or(""), "notes - Quillet");
  EXPECT_EQ(e2e::GetProperty(peer, w, "WM_NAME").value_or(""), "notes - Quillet");
  std::string cls = e2e::GetProperty(peer, w, "WM_CLASS").value_or("");
  // WM_CLASS holds two strings, each ended by a NUL: 8 bytes for the first and 12 for the second.
  // The explicit length of 20 is needed because the constructor would otherwise stop at the first
  // NUL.
  EXPECT_EQ(cls, std::string("quillet\0QuilletMain\0", 20));

  // Titles outside Latin-1 and every later change reach the desktop.
  screen->SetTitle(u"*日本語メモ - Quillet");
  // This only settles the peer's own connection. The title travels on the screen's connection,
  // hence the wait that follows.
  XSync(peer, False);
  ASSERT_TRUE(e2e::WaitFor([&] {
    return e2e::GetProperty(peer, w, "_NET_WM_NAME").value_or("") == "*日本語メモ - Quillet";
  }));
  XTextProperty tp{};
  ASSERT_TRUE(XGetWMName(peer, w, &tp));
  char** list = nullptr;
  int count = 0;
  // The conversion accepts whichever text encoding the property was stored in, so the test fixes
  // the title's characters and not the encoding of WM_NAME.
  ASSERT_EQ(Xutf8TextPropertyToTextList(peer, &tp, &list, &count), Success);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(list[0], "*日本語メモ - Quillet");
  XFreeStringList(list);
  XFree(tp.value);

  auto pid = e2e::GetProperty(peer, w, "_NET_WM_PID");
  ASSERT_TRUE(pid);
  EXPECT_EQ(*reinterpret_cast<const long*>(pid->data()), long(getpid()));
  char host[256] = {};
  // The last byte stays zero, so the name is terminated even if gethostname cuts it short.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(e2e::GetProperty(peer, w, "WM_CLIENT_MACHINE").value_or(""), std::string(host));

  Atom* protos = nullptr;
  int np = 0;
  ASSERT_TRUE(XGetWMProtocols(peer, w, &protos, &np));
  bool del = false;
  for (int i = 0; i < np; ++i) del |= protos[i] == XInternAtom(peer, "WM_DELETE_WINDOW", False);
  XFree(protos);
  EXPECT_TRUE(del);

  // Both icon sizes, each as width, height, then ARGB pixels.
  std::vector<uint32_t> small(16 * 16, 0xFF112233u), large(32 * 32, 0xFF445566u);
  screen->SetIcon(small.data(), 16, 16);
  screen->SetIcon(large.data(), 32, 32);
  screen->SetIcon(small.data(), 16, 16);  // replacing a size does not add another
  // The screen's requests travel on its own connection: wait for the last of them to land.
  const size_t whole = (2 + 256 + 2 + 1024) * sizeof(long);
  std::optional<std::string> icon;
  e2e::WaitFor([&] {
    icon = e2e::GetProperty(peer, w, "_NET_WM_ICON");
    return icon && icon->size() == whole;
  });
  ASSERT_TRUE(icon);
  // Xlib hands 32-bit items back as sign-extended longs.
  std::vector<uint32_t> v;
  // The cast to 32 bits drops the sign extension: 0xFF112233 arrives as 0xFFFFFFFFFF112233 where
  // long has 64 bits.
  for (size_t i = 0; i + sizeof(long) <= icon->size(); i += sizeof(long))
    v.push_back(uint32_t(*reinterpret_cast<const long*>(icon->data() + i)));
  size_t n = v.size();
  ASSERT_EQ(n, size_t(2 + 256 + 2 + 1024));
  EXPECT_EQ(v[0], 16u);
  EXPECT_EQ(v[1], 16u);
  EXPECT_EQ(v[2], 0xFF112233u);
  // The second icon starts after the 2 + 256 items of the first, so its width is item 258 and its
  // first pixel item 260.
  EXPECT_EQ(v[258], 32u);
  EXPECT_EQ(v[260], 0xFF445566u);
}

// The minimum is 160 * dpi / 96, limited by the start size on each axis. At 192 dpi that is 320,
// but a 200 x 150 window keeps 200 x 150; at 288 dpi it is 480.
TEST_F(X11Screen, MinimumSizeKeepsTheMenuBarAndSomeLinesOfText) {
  struct Case {
    int w, h, dpi, minW, minH;
  };
  // 160 x 160 at 96 dpi, scaled; a smaller start size is its own minimum.
  const Case cases[] = {{480, 640, 192, 320, 320}, {800, 600, 96, 160, 160}, {200, 150, 192, 200, 150},
                        {1000, 1000, 288, 480, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.dpi));
    // The previous window has to be gone before the next one is looked up: it carries the same
    // process id, and FindOurs could return it with the old hints.
    screen.reset();
    XSync(peer, False);
    screen = plat::display::MakeX11();
    ASSERT_TRUE(screen->Open(c.w, c.h, c.dpi));
    Window w = 0;
    // No frame has been presented, so the window and its hints must already exist after Open.
    ASSERT_TRUE(Pump([&] { return (w = FindOurs()) != 0; }));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peer, w, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, c.minW);
    EXPECT_EQ(hints.min_height, c.minH);
  }
}

TEST_F(X11Screen, KeysBecomeVirtualKeysWithTheirText) {
  if (!e2e::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Focus(w);
  int st = 0;
  e2e::Run(xvfb.display(), "xdotool key a shift+a ctrl+a Return Tab BackSpace Escape F5 semicolon Home 7",
           &st);
  ASSERT_EQ(st, 0);
  // xdotool presses Shift and Ctrl as keys of their own, so its 11 arguments produce 13 presses
  // and 13 releases. On failure the list of received events is printed.
  ASSERT_TRUE(Pump([&] { return Only(InputEvent::KeyUp).size() >= 13; })) << [&] {
    std::string d;
    for (auto& e : events) d += " " + std::to_string(int(e.kind)) + ":" + std::to_string(e.vk);
    return "events (kind:vk)" + d;
  }();
  struct Want {
    UINT vk;
    std::u16string text;
    bool shift, ctrl;
  };
  // One row for each press, in order. A modifier's own press already reports that modifier as down
  // and carries no text, Ctrl+A carries the control character 0x01, and F5 and Home have a key
  // code but no text.
  const Want want[] = {
      {'A', u"a", false, false},        {VK_SHIFT, u"", true, false},  {'A', u"A", true, false},
      {VK_CONTROL, u"", false, true},   {'A', u"\x01", false, true},   {VK_RETURN, u"\r", false, false},
      {VK_TAB, u"\t", false, false},    {VK_BACK, u"\b", false, false}, {VK_ESCAPE, u"\x1b", false, false},
      {VK_F5, u"", false, false},       {VK_OEM_1, u";", false, false}, {VK_HOME, u"", false, false},
      {'7', u"7", false, false},
  };
  auto downs = Only(InputEvent::KeyDown);
  ASSERT_EQ(downs.size(), std::size(want));
  for (size_t i = 0; i < downs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(downs[i].vk, want[i].vk);
    EXPECT_EQ(downs[i].text, want[i].text);
    EXPECT_EQ(downs[i].shift, want[i].shift);
    EXPECT_EQ(downs[i].ctrl, want[i].ctrl);
    EXPECT_FALSE(downs[i].repeat);
    EXPECT_NE(downs[i].timeMs, 0u);
  }
  // Releasing Shift reports it up; each press has its release.
  auto ups = Only(InputEvent::KeyUp);
  EXPECT_EQ(ups[0].vk, UINT('A'));
  bool shiftUp = false;
  // The release of Shift must already report Shift as up, so the state in an event is the one
  // after the change.
  for (auto& u : ups) shiftUp |= u.vk == VK_SHIFT && !u.shift;
  EXPECT_TRUE(shiftUp);

  // Keys of a national layout: keysyms outside Latin-1 still arrive as their text, with
  // Shift choosing the second level.
  events.clear();
  int minKc = 0, maxKc = 0, per = 0;
  XDisplayKeycodes(peer, &minKc, &maxKc);
  KeySym* map = XGetKeyboardMapping(peer, KeyCode(minKc), maxKc - minKc + 1, &per);
  ASSERT_NE(map, nullptr);
  std::vector<int> spare;
  // Looks for three keycodes with no symbol at any level, so that remapping them takes nothing
  // away from the normal layout. The map has per entries for each keycode, starting at minKc.
  for (int kc = minKc; kc <= maxKc && spare.size() < 3; ++kc) {
    bool empty = true;
    for (int l = 0; l < per; ++l) empty &= map[(kc - minKc) * per + l] == NoSymbol;
    if (empty && kc > 8) spare.push_back(kc);
  }
  XFree(map);
  ASSERT_EQ(spare.size(), 3u);
  // A keysym of 0x1000000 plus a code point stands for that Unicode character, so 0x10065E5 is
  // U+65E5.
  KeySym first[] = {0x10065E5, 0x100672C};   // 日 and, shifted, 本
  KeySym second[] = {XK_eacute, XK_Eacute};
  KeySym third[] = {XK_EuroSign, XK_kana_A};  // legacy keysyms with no Unicode number
  // Two keysyms for one keycode: the first is typed plain, the second with Shift.
  XChangeKeyboardMapping(peer, spare[0], 2, first, 1);
  XChangeKeyboardMapping(peer, spare[1], 2, second, 1);
  XChangeKeyboardMapping(peer, spare[2], 2, third, 1);
  XSync(peer, False);
  // The screen has its own connection and its own copy of the keyboard map, so it needs time to
  // hear of the change before the keys are typed.
  Pump([] { return false; }, 200);  // the new map reaches the screen's connection
  e2e::Run(xvfb.display(), "xdotool key U65E5 U672C eacute Eacute EuroSign kana_A", &st);
  EXPECT_EQ(st, 0);
  std::u16string typed;
  bool ok = Pump([&] {
    // The text is rebuilt from all events on every try. Presses of Shift carry no text and so do
    // not disturb the comparison.
    typed.clear();
    for (auto& e : events)
      if (e.kind == InputEvent::KeyDown) typed += e.text;
    return typed == u"日本éÉ€ア" && Only(InputEvent::KeyUp).size() >= 8;
  });
  // The outcome is held in ok and judged only after the keycodes are emptied again, so a mismatch
  // does not skip the restoring.
  KeySym none[] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(peer, spare[0], 2, none, 1);
  XChangeKeyboardMapping(peer, spare[1], 2, none, 1);
  XChangeKeyboardMapping(peer, spare[2], 2, none, 1);
  XSync(peer, False);
  EXPECT_TRUE(ok) << "typed " << typed.size() << " units";
  for (auto& e : events) {
    if (e.kind == InputEvent::KeyDown && !e.text.empty() && e.text[0] > 0x7F) {
      // Characters outside ASCII must still come with a nonzero key code, not as bare text.
      EXPECT_NE(e.vk, 0u);
    }
  }
}

// Composition goes through the input method: a dead key and a letter give one character.
TEST(X11InputMethod, DeadKeysComposeThroughTheInputMethod) {
  if (!e2e::HaveTool("Xvfb") || !e2e::HaveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool needed";
  e2e::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);  // the user's locale; the program itself stays in "C"
  // This value makes Xlib use its built-in input method, so the test does not depend on an input
  // method server running.
  setenv("XMODIFIERS", "@im=none", 1);
  Display* peer = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(peer, nullptr);
  int minKc = 0, maxKc = 0, per = 0;
  XDisplayKeycodes(peer, &minKc, &maxKc);
  KeySym* map = XGetKeyboardMapping(peer, KeyCode(minKc), maxKc - minKc + 1, &per);
  int spare = 0;
  for (int kc = maxKc; kc > minKc && !spare; --kc) {
    bool empty = true;
    for (int l = 0; l < per; ++l) empty &= map[(kc - minKc) * per + l] == NoSymbol;
    if (empty) spare = kc;
  }
  XFree(map);
  ASSERT_NE(spare, 0);
  // The dead key is put on both levels, so it is the same with or without Shift.
  KeySym dead[] = {XK_dead_acute, XK_dead_acute};
  XChangeKeyboardMapping(peer, spare, 2, dead, 1);
  XSync(peer, False);

  auto s = plat::display::MakeX11();
  ASSERT_TRUE(s->Open(100, 100, 96));
  // The locale variable is needed only while the screen opens; it is removed here so it does not
  // reach later tests.
  unsetenv("LC_ALL");
  std::vector<uint32_t> px(100 * 100, 0xFFFFFFFF);
  s->Present(Frame{px.data(), 100, 100, 400}, RECT{0, 0, 100, 100});
  std::vector<InputEvent> events;
  auto pump = [&](auto until) {
    return e2e::WaitFor([&] {
      s->Drain([&](const InputEvent& e) { events.push_back(e); });
      return until();
    });
  };
  Window w = 0;
  ASSERT_TRUE(pump([&] {
    w = e2e::WindowOfPid(peer, getpid());
    return e2e::Viewable(peer, w);
  }));
  s->Raise();
  ASSERT_TRUE(pump([&] {
    Window f = 0;
    int rev = 0;
    XGetInputFocus(peer, &f, &rev);
    return f == w;
  }));
  int st = 0;
  e2e::Run(xvfb.display(), "xdotool key dead_acute e", &st);
  std::u16string typed;
  bool ok = pump([&] {
    typed.clear();
    for (auto& e : events)
      if (e.kind == InputEvent::KeyDown || e.kind == InputEvent::Text) typed += e.text;
    return typed == u"é";
  });
  EXPECT_TRUE(ok) << typed.size() << " units";
  s.reset();
  XCloseDisplay(peer);
}

TEST_F(X11Screen, HeldKeysRepeatAsOnePressWithRepeats) {
  if (!e2e::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Focus(w);
  int st = 0;
  // Repeats start after 200 ms at 30 a second, so holding the key for 0.8 s gives roughly 18 of
  // them. The test asks for only three presses in total, which leaves room for a slow machine.
  e2e::Run(xvfb.display(), "sh -c 'xset r rate 200 30; xdotool keydown b; sleep 0.8; xdotool keyup b'", &st);
  ASSERT_TRUE(Pump([&] { return !Only(InputEvent::KeyUp).empty(); }));
  auto downs = Only(InputEvent::KeyDown);
  auto ups = Only(InputEvent::KeyUp);
  ASSERT_GE(downs.size(), 3u) << "the server repeats a held key";
  EXPECT_FALSE(downs[0].repeat);
  for (size_t i = 1; i < downs.size(); ++i) {
    EXPECT_TRUE(downs[i].repeat) << i;
    EXPECT_EQ(downs[i].text, u"b");
  }
  // An X server normally sends a release and a press for each repeat. The backend has to join
  // these pairs, so that only the real release at the end is reported.
  EXPECT_EQ(ups.size(), 1u) << "no release between repeats";
}

TEST_F(X11Screen, MouseIsTheStylus) {
  if (!e2e::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  // Positions are given relative to the window, so the test does not depend on where it was
  // placed. The clicks cover left, right, wheel up, wheel down, one horizontal wheel button and
  // the middle button.
  std::string cmd = "xdotool mousemove --window " + std::to_string(w) +
                    " 30 40 click 1 mousemove --window " + std::to_string(w) +
                    " 50 60 click 3 click 4 click 5 click 6 click 2";
  int st = 0;
  e2e::Run(xvfb.display(), cmd, &st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(Pump([&] { return Only(InputEvent::Wheel).size() >= 2; }));
  Pump([] { return false; }, 200);  // anything that would follow the last wheel
  auto down = Only(InputEvent::ButtonDown), up = Only(InputEvent::ButtonUp), right = Only(InputEvent::RightDown),
       wheel = Only(InputEvent::Wheel), motion = Only(InputEvent::Motion);
  // Exactly one press means that neither the right nor the middle button is reported as the stylus
  // as well.
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].x, 30);
  EXPECT_EQ(down[0].y, 40);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].x, 30);
  // Both times may fall in the same millisecond, so equal values are accepted.
  EXPECT_GE(up[0].timeMs, down[0].timeMs);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].x, 50);
  EXPECT_EQ(right[0].y, 60);
  ASSERT_EQ(wheel.size(), 2u) << "buttons 6 and 7 are not the vertical wheel";
  EXPECT_EQ(wheel[0].wheelDelta, 120);
  EXPECT_EQ(wheel[1].wheelDelta, -120);
  ASSERT_FALSE(motion.empty());
  EXPECT_EQ(motion.back().x, 50);
  EXPECT_EQ(motion.back().y, 60);
}

TEST_F(X11Screen, DesktopCloseResizeAndFocus) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Focus(w);
  e2e::SendDeleteWindow(peer, w);
  XResizeWindow(peer, w, 320, 240);
  // Moving the focus to PointerRoot takes it away from our window, which is what should produce
  // the FocusOut event.
  XSetInputFocus(peer, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(peer, False);
  ASSERT_TRUE(Pump([&] {
    return !Only(InputEvent::Close).empty() && !Only(InputEvent::Resize).empty() &&
           !Only(kFocusOutKind).empty();
  }));
  auto rs = Only(InputEvent::Resize);
  // Several resize events may arrive on the way; only the last has to carry the final size.
  EXPECT_EQ(rs.back().width, 320);
  EXPECT_EQ(rs.back().height, 240);
  EXPECT_EQ(screen->Width(), 320);
  EXPECT_EQ(screen->Height(), 240);
  // A frame of the new size fills the grown window.
  auto px = MakePixels(320, 240, [](int, int) { return 0x123456u; });
  Show(px, 320, 240, RECT{0, 0, 320, 240});
  // This point lies outside the old 200 x 150 area, so it shows the colour only if the larger
  // frame is really drawn.
  ASSERT_TRUE(Pump([&] { return PixelOnScreen(w, 300, 230) == 0x123456u; }));
}

// Builds text whose lines end in CR LF, LF and CR in turn, so any conversion of line ends changes
// the result. Every line holds seven characters of 3 bytes each, and the callers calculate with
// that.
std::string BigText(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i) {
    s += "line " + std::to_string(i) + " 日本語テキスト mixed ";
    s += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r";
  }
  return s;
}

TEST_F(X11Screen, ClipboardServesOtherClientsIncludingLargeTexts) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  e2e::ClipboardPeer other(xvfb.display());
  struct Case {
    const char* name;
    std::u16string text;
    std::string utf8;
  };
  // 40000 lines make about 1.6 million bytes.
  std::string big = BigText(40000);  // well over one request: goes out in INCR chunks
  std::u16string big16;
  {
    // Decode big by hand so the expectation does not come from the code under test.
    std::u16string out;
    for (size_t i = 0; i < big.size();) {
      unsigned char c = static_cast<unsigned char>(big[i]);
      if (c < 0x80) {
        out.push_back(c);
        ++i;
      } else {  // the sample has only 3-byte sequences
        // For example, the bytes E6 97 A5 give 0x6000 + 0x5C0 + 0x25 = 0x65E5.
        out.push_back(char16_t(((c & 0x0F) << 12) | ((big[i + 1] & 0x3F) << 6) | (big[i + 2] & 0x3F)));
        i += 3;
      }
    }
    big16 = out;
  }
  const Case cases[] = {
      {"short with every line end", u"one\r\ntwo\nthree\rfour", "one\r\ntwo\nthree\rfour"},
      {"Japanese and an emoji", u"日本語 \U0001F600", "日本語 \xF0\x9F\x98\x80"},
      {"large", big16, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->SetClipboardText(c.text);
    std::string type;
    // Read blocks until an answer comes, and the answer comes from the screen while it is being
    // drained. The reader therefore runs on a thread of its own while this one pumps; waiting for
    // it directly would block both.
    auto fut = std::async(std::launch::async, [&] { return other.Read("UTF8_STRING", &type); });
    ASSERT_TRUE(Pump([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    auto got = fut.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.utf8.size());
    EXPECT_TRUE(*got == c.utf8);
    // The two short texts must arrive whole, and only the large one, far above this limit, in
    // pieces.
    EXPECT_EQ(type, c.utf8.size() > 300000 ? "INCR" : "UTF8_STRING");
    // We also answer from our own copy.
    std::u16string back;
    ASSERT_TRUE(screen->GetClipboardText(back));
    EXPECT_TRUE(back == c.text);
  }

  // TARGETS and the Latin-1 STRING form.
  screen->SetClipboardText(u"café 日本");
  auto targets = std::async(std::launch::async, [&] { return other.Read("TARGETS"); });
  ASSERT_TRUE(Pump([&] { return targets.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto t = targets.get();
  ASSERT_TRUE(t);
  std::vector<std::string> names;
  // The target list is an array of atoms, again handed over as longs.
  for (size_t i = 0; i + sizeof(long) <= t->size(); i += sizeof(long)) {
    char* n = XGetAtomName(peer, Atom(*reinterpret_cast<const long*>(t->data() + i)));
    names.push_back(n ? n : "");
    XFree(n);
  }
  for (const char* need : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"})
    EXPECT_NE(std::find(names.begin(), names.end(), need), names.end()) << need;
  auto latin = std::async(std::launch::async, [&] { return other.Read("STRING"); });
  ASSERT_TRUE(Pump([&] { return latin.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The accented letter exists in Latin-1 as the byte E9; each of the two Japanese characters
  // becomes one question mark.
  EXPECT_EQ(latin.get().value_or("-"), "caf\xE9 ??");
  // The screen must not deliver text for a type it does not offer. The reader gets 3 seconds, and
  // an empty result is the expected one.
  auto refused = std::async(std::launch::async, [&] { return other.Read("image/png", nullptr, 3000); });
  ASSERT_TRUE(Pump([&] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(refused.get());
}

TEST_F(X11Screen, ClipboardReadsOtherOwnersAndLetsGo) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  std::u16string text;
  EXPECT_FALSE(screen->GetClipboardText(text)) << "nobody owns it yet";

  screen->SetClipboardText(u"ours");
  e2e::ClipboardPeer other(xvfb.display());
  std::string big = BigText(20000);
  ASSERT_TRUE(other.Own("a\r\nb\nc\r 日本", 4096));
  // Until the screen has drained this notice it may still take itself for the owner and answer
  // with "ours".
  Pump([] { return false; }, 100);  // the SelectionClear reaches us
  // Nobody pumps around this call, so it has to wait for the other client's answer by itself.
  ASSERT_TRUE(screen->GetClipboardText(text));
  EXPECT_TRUE(text == u"a\r\nb\nc\r 日本");

  // The owner sends in small INCR chunks.
  ASSERT_TRUE(other.Own(big, 4096));
  // Chunks of 4096 bytes may end in the middle of a 3-byte character, so the pieces have to be
  // joined before they are decoded.
  ASSERT_TRUE(screen->GetClipboardText(text));
  std::string back;
  for (char16_t c : text) {
    if (c < 0x80) back.push_back(char(c));
    else back += "?";
  }
  // Each of these characters shrinks from 3 bytes to one UTF-16 unit and loses 2, which is 280000
  // over the 20000 lines. All other characters take one byte and one unit.
  EXPECT_EQ(text.size(), big.size() - 20000 * 7 * 2);  // 7 CJK units of 3 bytes per line
  EXPECT_EQ(back.substr(0, 14), "line 0 ???????");
  EXPECT_TRUE(text.ends_with(u"日本語テキスト mixed \n")) << "line 19999 ends with LF";

  // Taking it back: other clients see ours again.
  screen->SetClipboardText(u"mine again");
  EXPECT_TRUE(e2e::WaitFor([&] { return other.lostOwnership(); }));
  other.StopOwning();
  ASSERT_TRUE(screen->GetClipboardText(text));
  EXPECT_TRUE(text == u"mine again");
}

TEST_F(X11Screen, ClipboardSaysWhetherTextIsThereAndEmptiesForEveryone) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
  EXPECT_FALSE(screen->HasClipboardText()) << "nobody owns it yet";
  screen->SetClipboardText(u"ours");
  EXPECT_TRUE(screen->HasClipboardText());

  // Another program's text is there when it lists a text target.
  e2e::ClipboardPeer other(xvfb.display());
  ASSERT_TRUE(other.Own("theirs"));
  Pump([] { return false; }, 100);  // the SelectionClear reaches us
  EXPECT_TRUE(screen->HasClipboardText());

  // Emptying takes the other program's text away too, as it would on the device.
  screen->ClearClipboard();
  // The peer asks without waiting first, so the request must have reached the server by the time
  // ClearClipboard returns.
  EXPECT_EQ(XGetSelectionOwner(peer, clipboard), Window(None));
  EXPECT_TRUE(e2e::WaitFor([&] { return other.lostOwnership(); }));
  other.StopOwning();
  EXPECT_FALSE(screen->HasClipboardText());
  std::u16string text;
  EXPECT_FALSE(screen->GetClipboardText(text));

  // And our own: nobody is served our old text afterwards.
  screen->SetClipboardText(u"ours again");
  // The owner must be the visible window itself, and already so when SetClipboardText returns.
  ASSERT_EQ(XGetSelectionOwner(peer, clipboard), w);
  screen->ClearClipboard();
  EXPECT_EQ(XGetSelectionOwner(peer, clipboard), Window(None));
  EXPECT_FALSE(screen->GetClipboardText(text));
  e2e::ClipboardPeer reader(xvfb.display());
  auto got = std::async(std::launch::async, [&] { return reader.Read("UTF8_STRING", nullptr, 2000); });
  ASSERT_TRUE(Pump([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(got.get());
}

TEST_F(X11Screen, ClosingHandsTheClipboardToTheDesktopsManager) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  e2e::ClipboardManager manager(xvfb.display());
  ASSERT_TRUE(manager.ready());
  screen->SetClipboardText(u"keep this \u65E5\u672C\r\n");
  // Nothing pumps the screen after this, so the whole handover to the manager has to happen inside
  // the destructor.
  screen.reset();  // the program ends
  EXPECT_TRUE(manager.saved());
  EXPECT_EQ(manager.text(), "keep this \xE6\x97\xA5\xE6\x9C\xAC\r\n");
  EXPECT_TRUE(manager.refusedUnknown()) << "a target we do not offer is marked None";
}

TEST_F(X11Screen, AForkedChildEndingLeavesTheWindowAlone) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  // The child inherits the same socket to the server. Anything it sends there counts as coming
  // from the parent, including a request to destroy the window.
  pid_t child = fork();
  if (child == 0) {
    screen.reset();  // what exit() in a child would run
    // Leaves without running the test framework or exit handlers a second time in the child.
    _exit(0);
  }
  ASSERT_EQ(e2e::WaitChild(child, 10000), 0);
  XSync(peer, False);
  EXPECT_TRUE(e2e::Viewable(peer, w));
  // A visible window alone is not enough: this shows that the parent's connection still works
  // after the child has ended.
  screen->SetTitle(u"still here");
  EXPECT_TRUE(e2e::WaitFor([&] { return e2e::GetProperty(peer, w, "_NET_WM_NAME").value_or("") == "still here"; }));
}

TEST_F(X11Screen, NothingWakesAnIdleScreen) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Focus(w);
  Pump([] { return false; }, 300);
  events.clear();
  // Nothing happens: the descriptor stays quiet and Drain yields nothing.
  pollfd p{screen->EventFd(), POLLIN, 0};
  // Zero means the full 1.5 seconds passed without a wake-up, so a timer or repeated request with
  // a shorter period would be caught.
  EXPECT_EQ(poll(&p, 1, 1500), 0);
  screen->Drain([&](const InputEvent& e) { events.push_back(e); });
  EXPECT_TRUE(events.empty());
}

TEST_F(X11Screen, EventsReadDuringOurOwnRoundTripsStillWakeTheLoop) {
  Window w = MapAndFind();
  ASSERT_NE(w, 0u);
  Pump([] { return false; }, 200);
  events.clear();
  e2e::SendDeleteWindow(peer, w);
  XSync(peer, False);
  // Gives the close message time to arrive at our socket, so that the round trip below really
  // reads it.
  usleep(100000);
  // Taking the clipboard asks the server who owns it, reading our pending event on the way.
  screen->SetClipboardText(u"x");
  pollfd p{screen->EventFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 1) << "the event waits in the queue: the loop must not sleep";
  screen->Drain([&](const InputEvent& e) { events.push_back(e); });
  EXPECT_EQ(Only(InputEvent::Close).size(), 1u);
  p.revents = 0;
  // The readiness has to end with the draining, or the loop would spin without anything to do.
  EXPECT_EQ(poll(&p, 1, 300), 0) << "and once drained it is quiet again";
}

TEST(X11Open, NoDisplayFailsWithOneLine) {
  auto s = plat::display::MakeX11();
  const char* old = getenv("DISPLAY");
  // The value is copied because setenv and unsetenv may invalidate the pointer from getenv.
  // Afterwards old only tells whether the variable was set.
  std::string saved = old ? old : "";
  // The empty entry stands for no DISPLAY at all; the other names a display where no server is
  // expected. The same backend object is tried twice, so a failed Open must leave it usable.
  for (const char* d : {"", ":987"}) {
    SCOPED_TRACE(d);
    if (*d) setenv("DISPLAY", d, 1);
    else unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s->Open(480, 640, 192));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quillet: cannot open display", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // poll ignores a negative descriptor, so a loop can pass this value on unchanged.
    EXPECT_EQ(s->EventFd(), -1);
    std::u16string t;
    EXPECT_FALSE(s->GetClipboardText(t));
    s->SetTitle(u"x");  // harmless without a display
    RECT r{0, 0, 1, 1};
    uint32_t px = 0;
    s->Present(Frame{&px, 1, 1, 4}, r);
  }
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

// A 16-bit default visual: the screen takes the server's 32-bit TrueColor visual instead.
TEST(X11Depth, FramesShowThroughANonDefault32BitVisual) {
  if (!e2e::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  e2e::Xvfb xvfb("640x480x16");
  ASSERT_TRUE(xvfb.ok());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  Display* peer = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(peer, nullptr);
  auto s = plat::display::MakeX11();
  ASSERT_TRUE(s->Open(64, 48, 96));
  std::vector<uint32_t> px(64 * 48);
  // The factors keep both channels within a byte: at most 63 * 4 = 252 and 47 * 5 = 235. Pixel
  // (10, 20) therefore has red 40, green 100 and blue 0x33.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) px[size_t(y * 64 + x)] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x33u;
  s->Present(Frame{px.data(), 64, 48, 64 * 4}, RECT{0, 0, 64, 48});
  bool seen = e2e::WaitFor([&] {
    s->Drain([](const InputEvent&) {});
    Window w = e2e::WindowOfPid(peer, getpid());
    if (!e2e::Viewable(peer, w)) return false;
    XImage* img = XGetImage(peer, w, 10, 20, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    XWindowAttributes wa{};
    XGetWindowAttributes(peer, w, &wa);
    if (wa.depth != 32) return false;
    Visual* v = wa.visual;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    // Cuts a channel out by its mask and shifts it down by the mask's trailing zero bits; a mask
    // of 0xFF0000 shifts by 16. The check thus does not depend on the order of the channels.
    auto ch = [](unsigned long p, unsigned long m) { return unsigned((p & m) >> __builtin_ctzl(m)); };
    return ch(p, v->red_mask) == 40u && ch(p, v->green_mask) == 100u && ch(p, v->blue_mask) == 0x33u;
  });
  EXPECT_TRUE(seen);
  s.reset();
  XCloseDisplay(peer);
}

// A display that refuses us (no cookie): Xlib's own complaint becomes part of our one line.
TEST(X11Open, RefusedConnectionIsStillOneLine) {
  if (!e2e::HaveTool("Xvfb") || !e2e::HaveTool("xauth")) GTEST_SKIP() << "Xvfb and xauth needed";
  TempFolder dir("quillet-auth");
  ASSERT_TRUE(dir.ok());
  std::string auth = dir / "cookies";
  int st = 0;
  e2e::Run(":0", "xauth -f " + auth + " add :1 . 00112233445566778899aabbccddeeff", &st);
  ASSERT_EQ(st, 0);
  e2e::Xvfb xvfb("640x480x24", auth.c_str());
  ASSERT_TRUE(xvfb.ok());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  // The server demands the cookie made above, while the client is pointed at a file that was never
  // created, so it has none to show.
  setenv("XAUTHORITY", (dir / "none").c_str(), 1);
  auto s = plat::display::MakeX11();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s->Open(480, 640, 192));
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("XAUTHORITY");
  EXPECT_EQ(err.rfind("quillet: cannot open display", 0), 0u) << err;
  // Xlib prints its own message to stderr on a refusal. A second newline would mean that it got
  // through beside ours.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The first letter is left out so that both "Authorization" and "authorization" match.
  EXPECT_NE(err.find("uthoriz"), std::string::npos) << "the reason is kept: " << err;
}

TEST(X11Open, LostDisplayEndsTheProcessAtOnce) {
  if (!e2e::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto xvfb = std::make_unique<e2e::Xvfb>();
  ASSERT_TRUE(xvfb->ok());
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  // The fork comes before any connection is opened, so the connection belongs to the child alone
  // and its end can be watched from here.
  pid_t child = fork();
  if (child == 0) {
    dup2(errPipe[1], 2);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    auto s = plat::display::MakeX11();
    // The codes 3, 4 and 5 tell the ways the child can go wrong apart from 1, the code expected
    // for a lost display.
    if (!s->Open(100, 100, 96)) _exit(3);
    std::vector<uint32_t> px(100 * 100, 0xFFFFFFFF);
    s->Present(Frame{px.data(), 100, 100, 400}, RECT{0, 0, 100, 100});
    if (write(errPipe[1], "", 0) < 0) _exit(4);
    for (int i = 0; i < 2000; ++i) {  // 20 s at most
      pollfd p{s->EventFd(), POLLIN, 0};
      poll(&p, 1, 10);
      s->Drain([](const InputEvent&) {});
    }
    _exit(5);  // never reached while the display goes away
  }
  // The parent gives up its write end, so the read below finds the end of the pipe once the child
  // is gone instead of blocking.
  close(errPipe[1]);
  // Gives the child time to connect and show its frame; otherwise it would meet a missing display
  // in Open and exit with 3.
  usleep(300000);
  xvfb.reset();  // the display goes away
  int st = e2e::WaitChild(child, 15000);
  std::string err(256, '\0');
  ssize_t n = read(errPipe[0], err.data(), err.size());
  close(errPipe[0]);
  // A failed or empty read leaves an empty string, which then fails the exact comparison. That
  // comparison also rules out extra output from Xlib.
  err.resize(n > 0 ? size_t(n) : 0);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(err, "quillet: lost the connection to the display\n");
}

}  // namespace
