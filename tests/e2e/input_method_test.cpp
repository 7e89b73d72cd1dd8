// Japanese typed through real X input method servers (uim with Anthy, IBus with Anthy) into the
// real program on a private Xvfb, and under Weston's XWayland: the composition shows at the
// caret, the committed text reaches the editor and the dialog fields, and a server started
// after the program, or restarted, is used.
#include <gtest/gtest.h>

#include "display/x11/xim.h"  // before Xlib: it names FocusIn as a macro

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>

#include <clocale>
#include <functional>
#include <iostream>

#include "e2e_support.h"

namespace {

const std::string kExe = QUILLET_EXE;
const std::string kCtl = QUILLET_CTL_EXE;
// The Anthy engine of IBus runs "python3" from PATH; only the system's has its modules.
const char* const kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";

bool HaveJapaneseLocale() {
  std::string all = e2e::Run(":0", "locale -a");
  return all.find("ja_JP.utf8") != std::string::npos || all.find("ja_JP.UTF-8") != std::string::npos;
}

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The window as it is on screen now, children (a server's preedit window) included.
Pixels Shot(Display* d, Window w) {
  Pixels p;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(d, w, &wa)) return p;
  XImage* img = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
  if (!img) return p;
  p.w = wa.width, p.h = wa.height;
  p.px.resize(size_t(p.w) * size_t(p.h));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.px[size_t(y) * size_t(p.w) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

struct Box {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  int width() const { return empty() ? 0 : right - left; }
};

Box Diff(const Pixels& a, const Pixels& b) {
  Box r;
  if (a.w != b.w || a.h != b.h) return r;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.at(x, y) != b.at(x, y)) {
        r.left = std::min(r.left, x), r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

// Names of the input method servers registered on the display (with a live owner).
std::vector<std::string> XimServers(Display* d) {
  std::vector<std::string> out;
  auto bytes = e2e::GetProperty(d, DefaultRootWindow(d), "XIM_SERVERS");
  if (!bytes) return out;
  const auto* atoms = reinterpret_cast<const long*>(bytes->data());
  for (size_t i = 0; i < bytes->size() / sizeof(long); ++i) {
    Atom a = Atom(atoms[i]);
    if (XGetSelectionOwner(d, a) == None) continue;
    char* name = XGetAtomName(d, a);
    if (name) out.push_back(name), XFree(name);
  }
  return out;
}

// One input method server in a process group of its own, with the test's home and locale.
class ImServer {
 public:
  enum Kind { Uim, Ibus };
  ImServer(Kind kind, std::string display, const e2e::Sandbox& box) : kind_(kind), display_(std::move(display)), box_(box) {}
  ~ImServer() { Stop(); }

  const char* Modifiers() const { return kind_ == Uim ? "@im=uim" : "@im=ibus"; }
  const char* Name() const { return kind_ == Uim ? "uim" : "ibus"; }
  // Keys that turn Japanese input on (IBus's Anthy starts in hiragana here).
  const char* SwitchOn() const { return kind_ == Uim ? "shift+space" : nullptr; }

  // Starts it and waits until it can compose; the reason in *why when it cannot.
  bool Start(std::string* why) {
    Stop();
    std::string ready = box_.root + "/im-ready";
    unlink(ready.c_str());
    log_ = box_.root + "/" + Name() + ".log";
    if (kind_ == Ibus) {
      // Anthy's first input mode comes from GSettings: hiragana, in a keyfile of the test's own.
      std::string dir = box_.root + "/config/glib-2.0";
      mkdir(dir.c_str(), 0700);
      mkdir((dir + "/settings").c_str(), 0700);
      PutFileContents(dir + "/settings/keyfile", "[org/freedesktop/ibus/engine/anthy/common]\ninput-mode=0\n");
    }
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      box_.Apply();
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("LANG", "ja_JP.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      setenv("PATH", kSystemPath, 1);
      setenv("GSETTINGS_BACKEND", "keyfile", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (kind_ == Uim) {
        execlp("uim-xim", "uim-xim", static_cast<char*>(nullptr));
      } else {
        std::string script =
            "ibus-daemon --xim --panel=disable & "
            "for i in $(seq 100); do ibus engine anthy 2>/dev/null; "
            "[ \"$(ibus engine 2>/dev/null)\" = anthy ] && break; sleep 0.1; done; "
            "touch '" + ready + "'; wait";
        execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) {
      *why = "cannot open " + display_;
      return false;
    }
    std::string want = std::string("@server=") + Name();
    bool up = e2e::WaitFor([&] {
      std::vector<std::string> s = XimServers(d);
      bool listed = std::find(s.begin(), s.end(), want) != s.end();
      struct stat st{};
      return listed && (kind_ == Uim || stat(ready.c_str(), &st) == 0);
    }, 20000);
    XCloseDisplay(d);
    if (!up) *why = std::string(Name()) + " did not come up; its output:\n" + FileContents(log_);
    return up;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    if (e2e::WaitChild(pid_, 5000) < 0) kill(-pid_, SIGKILL);
    kill(-pid_, SIGKILL);  // what the group's leader left behind
    pid_ = -1;
  }

  std::string Log() const { return FileContents(log_); }

 private:
  Kind kind_;
  std::string display_;
  const e2e::Sandbox& box_;
  pid_t pid_ = -1;
  std::string log_;
};

// The styles a server offers, asked as any client would.
std::vector<unsigned long> OfferedStyles(const std::string& display, const char* modifiers) {
  std::vector<unsigned long> out;
  setenv("XMODIFIERS", modifiers, 1);
  setenv("LANG", "ja_JP.UTF-8", 1);
  std::string saved = setlocale(LC_CTYPE, nullptr);
  if (!setlocale(LC_CTYPE, "ja_JP.UTF-8")) return out;
  XSetLocaleModifiers("");
  Display* d = XOpenDisplay(display.c_str());
  if (d) {
    if (XIM im = XOpenIM(d, nullptr, nullptr, nullptr)) {
      XIMStyles* s = nullptr;
      if (!XGetIMValues(im, XNQueryInputStyle, &s, nullptr) && s) {
        out.assign(s->supported_styles, s->supported_styles + s->count_styles);
        XFree(s);
      }
      XCloseIM(im);
    }
    XCloseDisplay(d);
  }
  setlocale(LC_CTYPE, saved.c_str());
  return out;
}

std::string StyleName(unsigned long s) {
  std::string p = s & XIMPreeditCallbacks ? "on-the-spot"
                  : s & XIMPreeditPosition ? "over-the-spot"
                  : s & XIMPreeditArea     ? "off-the-spot"
                  : s & XIMPreeditNothing  ? "root"
                                           : "none";
  std::string st = s & XIMStatusCallbacks ? "callbacks" : s & XIMStatusArea ? "area" : s & XIMStatusNothing ? "nothing" : "none";
  return p + "/status " + st;
}

// A Quillet instance typed into through an input method on one display.
class ImeSession {
 public:
  ImeSession(std::string display, e2e::Sandbox& box) : display_(std::move(display)), box_(box) {}
  ~ImeSession() {
    if (peer_) XCloseDisplay(peer_);
  }

  // Starts the program with the input method named by modifiers (and a style, when given).
  bool Launch(const char* modifiers, const char* style = nullptr) {
    peer_ = XOpenDisplay(display_.c_str());
    if (!peer_) return false;
    setenv("LANG", "ja_JP.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("XMODIFIERS", modifiers, 1);
    if (style) setenv("QUILLET_PREEDIT", style, 1);
    else unsetenv("QUILLET_PREEDIT");
    // An earlier session's instance was killed with unsaved text: its recovery copy is not
    // this session's business, and the question about it would take the keyboard.
    if (!RemoveTree(box_.root + "/state/quillet/recovery")) return false;
    e2e::Launch(app_, box_, display_.c_str(), kExe, {}, box_.root);
    e2e::WaitFor([&] {
      win_ = e2e::WindowOfPid(peer_, app_.pid);
      return e2e::Viewable(peer_, win_);
    }, 20000);
    if (!e2e::Viewable(peer_, win_)) return false;
    Xdo("windowfocus --sync " + std::to_string(win_));
    return EditorText().has_value();
  }

  int Xdo(const std::string& args) {
    int st = 0;
    e2e::Run(display_, "xdotool " + args, &st);
    return st;
  }
  std::string Ctl(const std::string& args) {
    return e2e::Run(display_, "env " + box_.Env() + " " + kCtl + " " + args);
  }
  // hwnd of the top-level window with this title, "" when none.
  std::string TopLevel(const std::string& title) {
    std::istringstream in(Ctl("list"));
    std::string line;
    while (std::getline(in, line)) {
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t2 != std::string::npos && line.substr(t2 + 1) == title) return line.substr(0, t1);
    }
    return "";
  }
  std::string Main() {
    std::istringstream in(Ctl("list"));
    std::string line;
    while (std::getline(in, line))
      if (line.find("\tQUILLET\t") != std::string::npos) return line.substr(0, line.find('\t'));
    return "";
  }
  // The text of the nth edit control (0: the first) of a top-level window, read through the station.
  std::optional<std::string> EditText(const std::string& top, int nth = 0) {
    if (top.empty()) return std::nullopt;
    std::istringstream in(Ctl("children " + top));
    std::string k;
    while (std::getline(in, k)) {
      if (k.find("\tedit") == std::string::npos || nth-- > 0) continue;
      std::string text = Ctl("text " + k.substr(0, k.find('\t')));
      if (!text.empty() && text.back() == '\n') text.pop_back();  // quillet-ctl ends lines with \n
      return text;
    }
    return std::nullopt;
  }
  std::optional<std::string> EditorText() { return EditText(Main()); }
  // Types into the editor past the input method: WM_CHAR for each character, as the keyboard's
  // own would be (Return is '\r').
  bool TypePlain(const std::string& ascii) {
    std::istringstream in(Ctl("children " + Main()));
    std::string k;
    while (std::getline(in, k)) {
      if (k.find("\tedit") == std::string::npos) continue;
      std::string h = k.substr(0, k.find('\t'));
      for (char c : ascii) Ctl("send " + h + " 0x0102 " + std::to_string(int(c)) + " 1");
      return true;
    }
    return false;
  }
  bool EditorBecomes(const std::string& want) {
    return e2e::WaitFor([&] { return EditorText() == want; }, 10000);
  }
  bool FieldBecomes(const std::string& title, int nth, const std::string& want) {
    return e2e::WaitFor([&] { return EditText(TopLevel(title), nth) == want; }, 10000);
  }
  bool DialogOpens(const std::string& title) {
    return e2e::WaitFor([&] { return !TopLevel(title).empty(); }, 10000);
  }

  Pixels Screen() { return Shot(peer_, win_); }
  // The screen once it stops changing (the caret blinks: two equal frames in a row are enough).
  Pixels Settled() {
    Pixels last = Screen();
    e2e::WaitFor([&] {
      usleep(60000);
      Pixels now = Screen();
      bool same = now.px == last.px;
      last = std::move(now);
      return same;
    }, 3000);
    return last;
  }
  // Waits until the screen differs from base by a run at least minWidth wide; the difference.
  Box ChangeFrom(const Pixels& base, int minWidth) {
    Box b;
    e2e::WaitFor([&] {
      b = Diff(base, Screen());
      return b.width() >= minWidth;
    }, 10000);
    return b;
  }

  // Windows inside ours that we did not make: a server's preedit window.
  std::vector<Window> ForeignChildren() {
    std::vector<Window> out;
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(peer_, win_, &r, &p, &kids, &n)) {
      for (unsigned i = 0; i < n; ++i)
        if (e2e::Viewable(peer_, kids[i])) out.push_back(kids[i]);
      if (kids) XFree(kids);
    }
    return out;
  }

  e2e::Instance& app() { return app_; }
  Window window() const { return win_; }
  Display* peer() const { return peer_; }

 private:
  std::string display_;
  e2e::Sandbox& box_;
  e2e::Instance app_;
  Display* peer_ = nullptr;
  Window win_ = 0;
};

// Types two plain lines, then composes at the end of the second: the composition must show
// at the caret (just right of "cd", on its row) and stay out of the text until committed.
void ComposeAtTheCaret(ImeSession& s, const ImServer& server, bool drawnByUs) {
  ASSERT_TRUE(s.TypePlain("ab\r"));
  ASSERT_TRUE(s.EditorBecomes("ab\n"));
  Pixels lineStart = s.Settled();
  ASSERT_TRUE(s.TypePlain("cd"));
  ASSERT_TRUE(s.EditorBecomes("ab\ncd"));
  Pixels afterCd = s.Settled();
  Box cd = Diff(lineStart, afterCd);  // "cd" and the caret after it: the caret's row
  ASSERT_FALSE(cd.empty());
  int rowH = cd.bottom - cd.top;
  if (server.SwitchOn()) {
    ASSERT_EQ(s.Xdo(std::string("key ") + server.SwitchOn()), 0);
  }
  ASSERT_EQ(s.Xdo("type --delay 40 nihongo"), 0);
  Box comp = s.ChangeFrom(afterCd, 2 * rowH);
  ASSERT_GE(comp.width(), 2 * rowH) << "no composition on screen";
  usleep(200000);
  comp = Diff(afterCd, s.Settled());
  EXPECT_GE(comp.left, cd.right - 4) << "the composition starts at the caret";
  EXPECT_LE(comp.left, cd.right + 6) << "the composition starts at the caret";
  int middle = (comp.top + comp.bottom) / 2;
  EXPECT_GE(middle, cd.top) << "on the caret's row";
  EXPECT_LE(middle, cd.bottom) << "on the caret's row";
  EXPECT_LE(comp.bottom - comp.top, 2 * rowH);
  EXPECT_EQ(s.EditorText(), "ab\ncd") << "composing leaves the text alone";
  if (drawnByUs) EXPECT_TRUE(s.ForeignChildren().empty()) << "the editor draws the composition itself";
  else EXPECT_FALSE(s.ForeignChildren().empty()) << "the server draws the composition in a window at the caret";
  ASSERT_EQ(s.Xdo("key space"), 0);  // convert
  usleep(300000);
  ASSERT_EQ(s.Xdo("key Return"), 0);  // commit
  EXPECT_TRUE(s.EditorBecomes("ab\ncd日本語")) << s.EditorText().value_or("?");
}

class InputMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok());
    ASSERT_TRUE(HaveJapaneseLocale()) << "no ja_JP.UTF-8 locale: scripts/deps generates it";
  }
  e2e::Xvfb xvfb{"800x700x24"};
  e2e::Sandbox box;
};

class InputMethodServers : public InputMethodTest, public ::testing::WithParamInterface<ImServer::Kind> {};

TEST_P(InputMethodServers, ComposeIntoTheEditorAndTheDialogFields) {
  ImServer server(GetParam(), xvfb.display(), box);
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  std::vector<unsigned long> offered = OfferedStyles(xvfb.display(), server.Modifiers());
  ASSERT_FALSE(offered.empty());
  std::string list;
  for (unsigned long st : offered) list += (list.empty() ? "" : ", ") + StyleName(st);
  unsigned long chosen = plat::display::x11::ChooseStyle(offered.data(), int(offered.size()), nullptr);
  std::cout << server.Name() << " offers: " << list << "; chosen: " << StyleName(chosen) << "\n";
  RecordProperty("offered", list);
  RecordProperty("chosen", StyleName(chosen));
  EXPECT_EQ(chosen, XIMPreeditCallbacks | XIMStatusNothing);

  ImeSession s(xvfb.display(), box);
  ASSERT_TRUE(s.Launch(server.Modifiers())) << s.app().Stderr();
  ComposeAtTheCaret(s, server, true);

  // Dialog fields: the Return that commits stays with the input method (the dialog stays).
  struct Field {
    const char* open;   // keys that open the dialog and reach the field
    const char* title;
    int nth;            // which edit control of the dialog
    const char* roman;
    const char* want;
  } fields[] = {
      {"ctrl+f", "Find", 0, "nihongo", "にほんご"},
      {"ctrl+h Tab", "Replace", 1, "kanji", "かんじ"},
      {"ctrl+s", "Save As", 0, "memo", "めも"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.title);
    ASSERT_EQ(s.Xdo(std::string("key --delay 100 ") + f.open), 0);
    ASSERT_TRUE(s.DialogOpens(f.title));
    usleep(200000);
    ASSERT_EQ(s.Xdo(std::string("type --delay 40 ") + f.roman), 0);
    usleep(300000);
    ASSERT_EQ(s.Xdo("key Return"), 0);
    EXPECT_TRUE(s.FieldBecomes(f.title, f.nth, f.want)) << s.EditText(s.TopLevel(f.title), f.nth).value_or("?");
    EXPECT_FALSE(s.TopLevel(f.title).empty()) << "the Return went to the input method, not the dialog";
    ASSERT_EQ(s.Xdo("key Escape"), 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return s.TopLevel(f.title).empty(); }));
  }
  EXPECT_EQ(s.EditorText(), "ab\ncd日本語");
  EXPECT_TRUE(s.app().Running()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(, InputMethodServers, ::testing::Values(ImServer::Uim, ImServer::Ibus),
                         [](const auto& info) { return info.param == ImServer::Uim ? "Uim" : "Ibus"; });

class InputMethodLifetime : public InputMethodTest {};

// Tries composing until the program has connected to a server that just appeared: keys typed
// before that arrive as plain text and are taken back.
bool ComposeOnceConnected(ImeSession& s, const std::string& before) {
  return e2e::WaitFor([&] {
    s.Xdo("key shift+space");
    s.Xdo("type n");
    usleep(300000);
    std::string now = s.EditorText().value_or("");
    if (now == before) return true;  // "n" is being composed
    for (size_t i = before.size(); i < now.size(); ++i)
      if ((now[i] & 0xC0) != 0x80) s.Xdo("key BackSpace");
    s.EditorBecomes(before);
    return false;
  }, 15000);
}

TEST_F(InputMethodLifetime, ServerStartedAfterTheProgramIsUsed) {
  ImServer server(ImServer::Uim, xvfb.display(), box);
  ImeSession s(xvfb.display(), box);
  ASSERT_TRUE(s.Launch(server.Modifiers())) << s.app().Stderr();
  ASSERT_EQ(s.Xdo("type --delay 30 x"), 0);
  ASSERT_TRUE(s.EditorBecomes("x")) << "without a server keys type as they are";
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  ASSERT_TRUE(ComposeOnceConnected(s, "x"));
  ASSERT_EQ(s.Xdo("type --delay 40 ihongo"), 0);
  usleep(300000);
  EXPECT_EQ(s.EditorText(), "x");
  ASSERT_EQ(s.Xdo("key Return"), 0);
  EXPECT_TRUE(s.EditorBecomes("xにほんご")) << s.EditorText().value_or("?");
}

TEST_F(InputMethodLifetime, ServerRestartedKeepsTextAndFocus) {
  ImServer server(ImServer::Uim, xvfb.display(), box);
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  ImeSession s(xvfb.display(), box);
  ASSERT_TRUE(s.Launch(server.Modifiers())) << s.app().Stderr();
  ASSERT_EQ(s.Xdo("key shift+space"), 0);
  ASSERT_EQ(s.Xdo("type --delay 40 nihongo"), 0);
  usleep(300000);
  ASSERT_EQ(s.Xdo("key space"), 0);
  usleep(300000);
  ASSERT_EQ(s.Xdo("key Return"), 0);
  ASSERT_TRUE(s.EditorBecomes("日本語")) << s.EditorText().value_or("?");

  server.Stop();
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(e2e::WaitFor([&] { return XimServers(d).empty(); }));
  XCloseDisplay(d);
  ASSERT_EQ(s.Xdo("type --delay 30 abc"), 0);
  EXPECT_TRUE(s.EditorBecomes("日本語abc")) << "keys still reach the editor while no server runs";

  ASSERT_TRUE(server.Start(&why)) << why;
  ASSERT_TRUE(ComposeOnceConnected(s, "日本語abc"));
  ASSERT_EQ(s.Xdo("type --delay 40 ihongo"), 0);
  usleep(300000);
  ASSERT_EQ(s.Xdo("key Return"), 0);
  EXPECT_TRUE(s.EditorBecomes("日本語abcにほんご")) << s.EditorText().value_or("?");
  EXPECT_TRUE(s.app().Running());
}

// Weston nested in the Xvfb, with XWayland: the program is an X client of XWayland.
class Weston {
 public:
  Weston(const std::string& hostDisplay, const e2e::Sandbox& box) {
    std::string log = box.root + "/weston.log";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      setenv("DISPLAY", hostDisplay.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (box.root + "/run").c_str(), 1);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string socket = "--socket=quillet-" + std::to_string(getpid());
      std::string logArg = "--log=" + log;
      execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--width=700",
             "--height=680", "--idle-time=0", socket.c_str(), logArg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // "xserver listening on display :N" once XWayland's sockets are up.
    e2e::WaitFor([&] {
      std::string text = FileContents(log);
      size_t at = text.find("xserver listening on display ");
      if (at == std::string::npos) return false;
      size_t end = text.find_first_of("\r\n", at);
      display_ = text.substr(at + 29, end - at - 29);
      return true;
    }, 20000);
    log_ = log;
  }
  ~Weston() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    if (e2e::WaitChild(pid_, 5000) < 0) kill(-pid_, SIGKILL);
    kill(-pid_, SIGKILL);
  }
  const std::string& display() const { return display_; }
  std::string Log() const { return FileContents(log_); }

 private:
  pid_t pid_ = -1;
  std::string display_, log_;
};

// The root style loses the keyboard to the server's own window under XWayland; over-the-spot
// keeps it, with the server's preedit window at the caret, and so does on-the-spot.
TEST_F(InputMethodLifetime, OverTheSpotAndOnTheSpotUnderXWayland) {
  Weston weston(xvfb.display(), box);
  ASSERT_FALSE(weston.display().empty()) << weston.Log();
  ImServer server(ImServer::Uim, weston.display(), box);
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why << "\n" << weston.Log();
  struct {
    const char* style;
    bool drawnByUs;
  } styles[] = {{"position", false}, {nullptr, true}};
  for (const auto& st : styles) {
    SCOPED_TRACE(st.style ? st.style : "default");
    ImeSession s(weston.display(), box);
    ASSERT_TRUE(s.Launch(server.Modifiers(), st.style)) << s.app().Stderr();
    ComposeAtTheCaret(s, server, st.drawnByUs);
    EXPECT_TRUE(s.app().Running());
  }
}

}  // namespace
