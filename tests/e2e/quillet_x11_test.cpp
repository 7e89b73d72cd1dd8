// The real program in a real X window on a private Xvfb, driven as a user would with xdotool
// and read as desktop tools read it (xprop, the clipboard, quillet-ctl, the file on disk).
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <future>
#include <map>

#include "e2e_support.h"

namespace {

// Drives the editor from outside its process: a test writes an input file into the sandbox, calls
// Start, WindowOf and Focus, sends keys through Xdo, then waits on the window title before it
// reads text, clipboard or file. A leading asterisk in the title marks unsaved changes, so the
// title tells when typing or saving has taken effect. One display, one sandbox and one Xlib
// connection serve the fixture, and instances of one test meet through them. Keys go to the
// focused window, so Focus must come before Xdo once several windows are up. XInitThreads has to
// precede other Xlib calls, hence its place in a constant initialised before main.
const bool kThreads = (XInitThreads(), true);  // the clipboard peer runs on its own thread
const std::string kExe = QUILLET_EXE;
const std::string kCtl = QUILLET_CTL_EXE;
const std::string kBom = "\xEF\xBB\xBF";

struct QuilletX11 : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(kThreads);
    // A skip or a failed assertion leaves SetUp early and the test body does not run, but TearDown
    // still does. That is why peer starts as nullptr and is tested there before it is closed.
    for (const char* tool : {"Xvfb", "xdotool", "xprop"})
      if (!e2e::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(xvfb.ok());
    peer = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
  }

  std::string Path(const std::string& name) const { return box.root + "/" + name; }
  void Start(e2e::Instance& inst, const std::vector<std::string>& args) {
    e2e::Launch(inst, box, xvfb.display().c_str(), kExe, args, box.root);
  }
  // The instance's X window once it is on screen.
  Window WindowOf(const e2e::Instance& inst) {
    Window w = 0;
    e2e::WaitFor([&] {
      w = e2e::WindowOfPid(peer, inst.pid);
      return e2e::Viewable(peer, w);
    }, 20000);
    // The wait can run out with w already naming a window that is not yet viewable. The condition
    // is checked once more so that such a window counts as none, and callers need only compare the
    // result with 0.
    return e2e::Viewable(peer, w) ? w : 0;
  }
  // An instance on a display of its own, with unsaved changes to keep.txt (which holds body),
  // whose X server then ends at once, before any copy was due.
  void EditThenLoseTheDisplay(e2e::Instance& app, const std::string& body) {
    // An ASSERT macro returns from this function only, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, which stops them too when a step here
    // fails.
    ASSERT_TRUE(PutFileContents(Path("keep.txt"), body));
    // The fixture's own server must survive, because a later start in the same test may need it.
    // This one is held by pointer so that it can be ended in the middle of the function.
    auto own = std::make_unique<e2e::Xvfb>();
    ASSERT_TRUE(own->ok());
    Display* d = XOpenDisplay(own->display().c_str());
    ASSERT_NE(d, nullptr);
    e2e::Launch(app, box, own->display().c_str(), kExe, {"keep.txt"}, box.root);
    Window w = 0;
    ASSERT_TRUE(e2e::WaitFor([&] {
      w = e2e::WindowOfPid(d, app.pid);
      return e2e::Viewable(d, w);
    }, 20000)) << app.Stderr();
    int st = 0;
    // One xdotool call both focuses and types. The caret is still at the start of the file, so the
    // text becomes "changed" followed by body, which the recovery test later expects.
    e2e::Run(own->display(), "xdotool windowfocus --sync " + std::to_string(w) + " type --delay 20 changed", &st);
    // The asterisk proves that the keys arrived. Ending the server earlier could leave nothing
    // unsaved, and the test would then show nothing.
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::TitleViaXprop(own->display(), w) == "*keep - Quillet"; }));
    // Our own connection has to close before the server goes: Xlib's default handler for a lost
    // connection ends the whole process, which here would be the test program.
    XCloseDisplay(d);
    own.reset();
  }
  std::string Title(Window w) { return e2e::TitleViaXprop(xvfb.display(), w); }
  bool TitleBecomes(Window w, const std::string& want, int timeoutMs = 10000) {
    return e2e::WaitFor([&] { return Title(w) == want; }, timeoutMs);
  }
  int Xdo(const std::string& args) {
    int st = 0;
    e2e::Run(xvfb.display(), "xdotool " + args, &st);
    return st;
  }
  // Focus without a window manager; the window's own focus handling takes it from there.
  void Focus(Window w) {
    ASSERT_EQ(Xdo("windowfocus --sync " + std::to_string(w)), 0);
    // With --sync xdotool waits for the X focus to change, but the program still has to handle the
    // event that tells it so. Keys sent in that gap could miss the editor.
    usleep(100000);
  }
  // The edit control's text of the instance whose main window has this title, via the station.
  std::optional<std::string> EditorText(const std::string& title) {
    std::string env = box.Env() + " ";
    std::string list = e2e::Run(xvfb.display(), "env " + env + kCtl + " list");
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
      // A line holds handle, class and title with tabs between them. For "1a\tQUILLET\tkeep -
      // Quillet", t1 is 2 and t2 is 10, so the title starts at 11 and the handle is the first two
      // characters. A line without tabs gives npos for t1, the second search then starts at 0 and
      // also finds nothing, and the line is skipped.
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t2 == std::string::npos || line.substr(t2 + 1) != title) continue;
      std::string kids = e2e::Run(xvfb.display(), "env " + env + kCtl + " children " + line.substr(0, t1));
      std::istringstream kin(kids);
      std::string k;
      while (std::getline(kin, k)) {
        // The class name is compared in lower case, so the control is found however its class is
        // spelled.
        std::string lower = k;
        for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
        if (lower.find("\tedit\t") == std::string::npos) continue;
        std::string text = e2e::Run(xvfb.display(), "env " + env + kCtl + " text " + k.substr(0, k.find('\t')));
        // Just one newline is dropped, the one quillet-ctl puts after its output. A text that
        // itself ends in \r\n keeps that ending, so tests can compare it exactly.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
      }
    }
    // No such window, or no edit control in it, is reported apart from an editor that is merely
    // empty, which gives an empty string.
    return std::nullopt;
  }

  // The edit control of the instance whose main window has this title ("" when none).
  std::string EditorOf(const std::string& title) {
    // The walk is the one EditorText makes, but it stops at the handle. A handle stays usable
    // after the title has gained its asterisk, when a search by the old title would fail.
    std::string env = "env " + box.Env() + " " + kCtl;
    std::istringstream in(e2e::Run(xvfb.display(), env + " list"));
    std::string line;
    while (std::getline(in, line)) {
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t2 == std::string::npos || line.substr(t2 + 1) != title) continue;
      std::istringstream kin(e2e::Run(xvfb.display(), env + " children " + line.substr(0, t1)));
      std::string k;
      while (std::getline(kin, k)) {
        std::string lower = k;
        for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
        if (lower.find("\tedit\t") != std::string::npos) return k.substr(0, k.find('\t'));
      }
    }
    return "";
  }
  // WM_GETTEXTLENGTH of a window, through the station (-1 when it does not answer).
  long TextLength(const std::string& hwnd) {
    int st = -1;
    std::string out = e2e::Run(xvfb.display(), "env " + box.Env() + " " + kCtl + " send " + hwnd +
                                                   " WM_GETTEXTLENGTH 0 0", &st, 30);
    // A failed call and an empty answer both become -1, which no real length equals, so a caller
    // that polls for a length simply tries again.
    return st == 0 && !out.empty() ? std::stol(out) : -1;
  }

  // Members are destroyed in reverse order, so the sandbox goes before the X server. The instances
  // are locals of the test body and are gone before TearDown closes peer.
  e2e::Xvfb xvfb;
  e2e::Sandbox box;
  Display* peer = nullptr;
};

TEST_F(QuilletX11, TypeSaveAndQuitKeepTheUtf8Mark) {
  // Two-byte and three-byte characters, a \r\n and a last line without an end are all in here, and
  // the file is compared byte for byte after saving, so a change to any of them shows.
  const std::string body = "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC\r\nsecond line";
  ASSERT_TRUE(PutFileContents(Path("notes.txt"), kBom + body));
  e2e::Instance app;
  Start(app, {"notes.txt"});
  std::string found = e2e::Trim(e2e::Run(xvfb.display(), "xdotool search --sync --class quillet", nullptr, 20));
  ASSERT_FALSE(found.empty()) << app.Stderr();
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u);
  // The window is found by two routes, by class through xdotool and by process id through
  // WindowOf, and both must lead to the same one. The search may print several ids, so the first
  // line is used.
  EXPECT_EQ(std::to_string(w), found.substr(0, found.find('\n')));
  EXPECT_EQ(Title(w), "notes - Quillet");
  std::string cls = e2e::GetProperty(peer, w, "WM_CLASS").value_or("");
  // WM_CLASS holds two strings, each ended by a NUL. The length 8 is passed because a plain
  // literal would stop at the NUL, and rfind from position 0 makes this a prefix test.
  EXPECT_EQ(cls.rfind(std::string("quillet\0", 8), 0), 0u);
  // "quillet" and its NUL take 8 bytes. An empty second string would bring the size to 9, so more
  // than 9 means that it has at least one character.
  EXPECT_GT(cls.size(), 9u) << "the main window's class name follows";
  auto pid = e2e::GetProperty(peer, w, "_NET_WM_PID");
  ASSERT_TRUE(pid);
  // Xlib hands out 32-bit property items as an array of long, even where long has 64 bits, so the
  // bytes are read as long and not as a 32-bit type.
  EXPECT_EQ(*reinterpret_cast<const long*>(pid->data()), long(app.pid));
  auto icon = e2e::GetProperty(peer, w, "_NET_WM_ICON");
  ASSERT_TRUE(icon) << "the program's icon";
  const auto* iv = reinterpret_cast<const long*>(icon->data());
  ASSERT_GE(icon->size(), 2 * sizeof(long));
  // The icon is stored as width, height and then one item per pixel: a 16 by 16 icon needs 2 + 256
  // = 258 items. The check above makes sure that both sizes are there before they are read.
  EXPECT_GE(icon->size() / sizeof(long), size_t(2 + iv[0] * iv[1]));
  EXPECT_GT(iv[0], 0);

  Focus(w);
  // The caret goes to the top so that "abc" lands before the body. The expected file has it after
  // the byte order mark, which shows that the mark is kept outside the editable text.
  ASSERT_EQ(Xdo("key ctrl+Home"), 0);
  ASSERT_EQ(Xdo("type --delay 20 abc"), 0);
  ASSERT_TRUE(TitleBecomes(w, "*notes - Quillet")) << Title(w);
  EXPECT_EQ(FileContents(Path("notes.txt")), kBom + body) << "nothing is written before Save";

  ASSERT_EQ(Xdo("key ctrl+s"), 0);
  ASSERT_TRUE(TitleBecomes(w, "notes - Quillet")) << Title(w);
  EXPECT_EQ(FileContents(Path("notes.txt")), kBom + "abc" + body);

  // Ctrl+Q closes without asking, even with unsaved changes; the file keeps what was saved.
  ASSERT_EQ(Xdo("type --delay 20 zz"), 0);
  ASSERT_TRUE(TitleBecomes(w, "*notes - Quillet"));
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_EQ(FileContents(Path("notes.txt")), kBom + "abc" + body);
  EXPECT_EQ(app.Stderr(), "");
}

TEST_F(QuilletX11, CopyAndPasteBetweenInstancesAndOtherPrograms) {
  const std::string text = "alpha \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\nsecond\r\n";
  ASSERT_TRUE(PutFileContents(Path("a.txt"), text));
  e2e::Instance a, b;
  Start(a, {"a.txt"});
  Window wa = WindowOf(a);
  ASSERT_NE(wa, 0u) << a.Stderr();
  Start(b, {"-new"});
  Window wb = WindowOf(b);
  ASSERT_NE(wb, 0u) << b.Stderr();
  ASSERT_TRUE(TitleBecomes(wb, "Quillet"));

  Focus(wa);
  ASSERT_EQ(Xdo("key ctrl+a ctrl+c"), 0);
  e2e::ClipboardPeer other(xvfb.display());
  std::optional<std::string> seen;
  // xdotool returns once the keys are sent, not once the program has acted on them. The first
  // reads may therefore find no owner or other text, and the read is repeated until it matches.
  ASSERT_TRUE(e2e::WaitFor([&] {
    seen = other.Read("UTF8_STRING", nullptr, 2000);
    return seen && *seen == text;
  })) << "another program reads what was copied, line ends unchanged: " << seen.value_or("(nothing)");

  Focus(wb);
  ASSERT_EQ(Xdo("key ctrl+v"), 0);
  ASSERT_TRUE(TitleBecomes(wb, "*Quillet")) << Title(wb);
  EXPECT_EQ(EditorText("*Quillet").value_or("(no editor)"), text);

  // Text another program owns pastes in, replacing the selection.
  const std::string outside = "from outside \xE2\x9C\x93\nlone LF";
  ASSERT_TRUE(other.Own(outside));
  ASSERT_EQ(Xdo("key ctrl+a ctrl+v"), 0);
  EXPECT_TRUE(e2e::WaitFor([&] { return EditorText("*Quillet").value_or("") == outside; }))
      << EditorText("*Quillet").value_or("(no editor)");
  other.StopOwning();

  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(b.Wait(), 0);
  // Back to the first: the keyboard reaches its editor again.
  Focus(wa);
  // Everything is still selected from the earlier Ctrl+A. Ctrl+End drops that selection first, so
  // that "z" is added at the end and does not replace the whole text.
  ASSERT_EQ(Xdo("key ctrl+End z"), 0);
  EXPECT_TRUE(TitleBecomes(wa, "*a - Quillet")) << "typing after the window got the focus back: " << Title(wa);
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(a.Wait(), 0) << "Ctrl+Q after the window got the focus back";
  EXPECT_EQ(FileContents(Path("a.txt")), text);
}

TEST_F(QuilletX11, LargeCopiesReachOtherProgramsWhole) {
  std::string text;
  for (int i = 0; text.size() < 1500000; ++i)
    text += "line " + std::to_string(i) + " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text\r\n";
  ASSERT_TRUE(PutFileContents(Path("big.txt"), text));
  e2e::Instance app;
  Start(app, {"big.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  ASSERT_TRUE(TitleBecomes(w, "big - Quillet"));
  Focus(w);
  ASSERT_EQ(Xdo("key ctrl+a ctrl+c"), 0);
  e2e::ClipboardPeer other(xvfb.display());
  std::optional<std::string> seen;
  std::string type;
  ASSERT_TRUE(e2e::WaitFor([&] {
    seen = other.Read("UTF8_STRING", &type, 10000);
    return seen && seen->size() == text.size();
  }, 30000)) << (seen ? seen->size() : 0) << " bytes";
  // The comparison sits inside EXPECT_TRUE so that a failure does not print two texts of 1.5
  // million bytes.
  EXPECT_TRUE(*seen == text);
  // INCR is the X convention for selections too large for one property: the owner answers with
  // this type and then sends the data in pieces. Seeing it shows that the large text took that
  // route and not the single transfer of a short copy.
  EXPECT_EQ(type, "INCR");

  // And the other way: a large text another program owns, sent in small chunks, pastes whole.
  std::string outside;
  for (int i = 0; outside.size() < 800000; ++i) outside += "outside " + std::to_string(i) + " \xC3\xA9\r\n";
  // With chunks of 4096, at least 800000 bytes need 196 pieces or more, so the program has to put
  // together a long run of small parts.
  ASSERT_TRUE(other.Own(outside, 4096));
  ASSERT_EQ(Xdo("key ctrl+a ctrl+v"), 0);
  ASSERT_TRUE(TitleBecomes(w, "*big - Quillet"));
  // The title changes as soon as the text is modified, so the size is awaited separately. The full
  // comparison follows once the length is right.
  EXPECT_TRUE(e2e::WaitFor([&] { return EditorText("*big - Quillet").value_or("").size() == outside.size(); }));
  EXPECT_TRUE(EditorText("*big - Quillet").value_or("") == outside);
  other.StopOwning();
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(app.Wait(), 0);
}

TEST_F(QuilletX11, HundredMegabytePastesGoBothWaysEveryTime) {
  // Each round the source gains one character before it copies, so every length the target
  // reaches proves one whole fresh transfer from the other instance.
  std::string line = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abcdefg\r\n";
  std::string big;
  // The loop can overshoot by less than one line, so this reservation is enough and the string
  // does not move while it grows. A line has 85 bytes, so 1176471 of them give 100000035.
  big.reserve(100000000 + line.size());
  while (big.size() < 100000000) big += line;
  ASSERT_TRUE(PutFileContents(Path("a.txt"), big));
  // The text is plain ASCII, so its bytes and the editor's text units number the same, and the
  // file size can be compared with TextLength.
  const long base = long(big.size());
  // Swapping with an empty temporary gives the memory back before the instances start; clear()
  // would normally keep the hundred megabytes reserved.
  std::string().swap(big);
  ASSERT_TRUE(PutFileContents(Path("b.txt"), "b"));
  e2e::Instance a, b;
  Start(a, {"-new", "a.txt"});  // both new: neither hands its file to the other
  Start(b, {"-new", "b.txt"});
  Window wa = WindowOf(a), wb = WindowOf(b);
  ASSERT_NE(wa, 0u) << a.Stderr();
  ASSERT_NE(wb, 0u) << b.Stderr();
  ASSERT_TRUE(TitleBecomes(wa, "a - Quillet", 30000));
  ASSERT_TRUE(TitleBecomes(wb, "b - Quillet"));
  // The handles are taken now because the titles gain an asterisk in the first round, after which
  // these titles find nothing.
  std::string editA = EditorOf("a - Quillet"), editB = EditorOf("b - Quillet");
  ASSERT_FALSE(editA.empty());
  ASSERT_FALSE(editB.empty());
  Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
  for (int round = 0; round < 10; ++round) {
    bool fromA = round % 2 == 0;
    Window src = fromA ? wa : wb, dst = fromA ? wb : wa;
    const std::string& dstEdit = fromA ? editB : editA;
    // Round 0 adds one x to a and copies base + 1 units to b. Round 1 adds one to b and sends base
    // + 2 back, and round 9 ends at base + 10. A paste of older clipboard contents would come out
    // shorter than wanted.
    long want = base + round + 1;
    Focus(src);
    ASSERT_EQ(Xdo("key ctrl+Home x ctrl+a ctrl+c"), 0);
    // The paste has to wait for this: until the source owns the clipboard, the target would be
    // given the text of the round before.
    ASSERT_TRUE(e2e::WaitFor([&] { return XGetSelectionOwner(peer, clipboard) == src; }, 20000))
        << "round " << round << ": the source owns the copy";
    Focus(dst);
    ASSERT_EQ(Xdo("key ctrl+a ctrl+v"), 0);
    long got = -1;
    EXPECT_TRUE(e2e::WaitFor([&] { return (got = TextLength(dstEdit)) == want; }, 30000))
        << "round " << round << (fromA ? " a to b" : " b to a") << ": " << got << " units, want " << want;
    // Each round builds on the text the last one left, so after one wrong length the later
    // expectations would fail for the same cause.
    if (got != want) break;
  }
  EXPECT_TRUE(a.Running() && b.Running());
}

TEST_F(QuilletX11, AfterCloseAllEachModifiedInstanceComesForwardForItsQuestionInTurn) {
  e2e::Instance a, b, c;
  Start(a, {"-new"});
  Window wa = WindowOf(a);
  Start(b, {"-new"});
  Window wb = WindowOf(b);
  Start(c, {"-new"});
  Window wc = WindowOf(c);
  ASSERT_TRUE(wa && wb && wc) << a.Stderr() << b.Stderr() << c.Stderr();
  std::string ctl = "env " + box.Env() + " " + kCtl;
  // a and b hold unsaved text; c, clean, runs Close All.
  std::map<pid_t, std::string> editOf;
  std::istringstream in(e2e::Run(xvfb.display(), ctl + " list"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\tQUILLET\t") == std::string::npos) continue;
    std::string h = line.substr(0, line.find('\t'));
    // The upper 32 bits of a window handle hold the process id. The handle 123400010002, read as
    // hexadecimal and shifted right by 32, gives 0x1234, which is process 4660.
    pid_t pid = pid_t(std::stoull(h, nullptr, 16) >> 32);
    std::string kids = e2e::Run(xvfb.display(), ctl + " children " + h);
    editOf[pid] = kids.substr(0, kids.find('\t'));
  }
  ASSERT_EQ(editOf.size(), 3u);
  for (pid_t p : {a.pid, b.pid}) {
    // The text goes in by message, so neither instance needs the focus. EM_GETMODIFY then confirms
    // that each counts as modified, since a clean instance would end without the question this
    // test waits for.
    e2e::Run(xvfb.display(), ctl + " send " + editOf[p] + " EM_REPLACESEL 1 s:unsaved");
    ASSERT_EQ(e2e::Trim(e2e::Run(xvfb.display(), ctl + " send " + editOf[p] + " EM_GETMODIFY 0 0")), "1");
  }
  // Another program's window covers them all, as a terminal or a browser would.
  Window cover = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 800, 700, 0, 0, 0);
  XMapRaised(peer, cover);
  XSync(peer, False);
  // Stacking from the bottom up: the index of a window among the root's children.
  auto level = [&](Window w) {
    Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    // A window that is not a child of the root stays at -1 and so ranks below everything else. No
    // window manager runs here, so the program's windows are direct children of the root.
    int at = -1;
    if (XQueryTree(peer, DefaultRootWindow(peer), &rootRet, &parent, &kids, &n))
      for (unsigned i = 0; i < n; ++i)
        if (kids[i] == w) at = int(i);
    if (kids) XFree(kids);
    return at;
  };
  ASSERT_GT(level(cover), level(wa));
  ASSERT_GT(level(cover), level(wb));
  // The boxes of one instance (title "Quillet", not the main window), by process.
  auto boxesOf = [&](pid_t pid) {
    std::vector<std::string> out;
    std::istringstream all(e2e::Run(xvfb.display(), ctl + " list"));
    std::string l;
    while (std::getline(all, l)) {
      std::string h = l.substr(0, l.find('\t'));
      // "\tQuillet" is 8 characters long, the tab included, so the whole title must match and
      // "*Quillet" does not. The class test is needed as well, because a clean untitled main
      // window carries the same title as a box.
      if (l.find("\tQUILLET\t") == std::string::npos && l.size() > 8 && l.substr(l.size() - 8) == "\tQuillet" &&
          pid_t(std::stoull(h, nullptr, 16) >> 32) == pid)
        out.push_back(h);
    }
    return out;
  };
  // The command is posted because a post returns at once. A send would wait for the handler to
  // finish, while the question it brings up is answered only further down.
  ASSERT_EQ(e2e::Run(xvfb.display(), ctl + " post " + editOf[c.pid] + " WM_COMMAND 40062 0"), "");
  std::vector<std::string> ask;
  ASSERT_TRUE(e2e::WaitFor([&] { return (ask = boxesOf(c.pid)).size() == 1; }));
  ASSERT_EQ(e2e::Run(xvfb.display(), ctl + " click " + ask[0] + " 6"), "");  // Yes: close them all
  EXPECT_EQ(c.Wait(), 0) << "the clean instance ends without a question";
  // Each modified one comes above the cover for its question, one at a time.
  std::vector<e2e::Instance*> left = {&a, &b};
  for (int turn = 0; turn < 2; ++turn) {
    e2e::Instance* asking = nullptr;
    ASSERT_TRUE(e2e::WaitFor([&] {
      // An instance counts as asking only if its main window is above the cover and its box
      // exists. Should both qualify at once, the later one is taken and the check below fails for
      // the other.
      for (e2e::Instance* i : left)
        if (level(i == &a ? wa : wb) > level(cover) && !boxesOf(i->pid).empty()) asking = i;
      return asking != nullptr;
    })) << "turn " << turn << ": an instance with its question comes in front of the cover";
    for (e2e::Instance* i : left)
      if (i != asking) {
        EXPECT_LT(level(i == &a ? wa : wb), level(cover)) << "the other waits its turn";
      }
    std::vector<std::string> q = boxesOf(asking->pid);
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(e2e::Run(xvfb.display(), ctl + " click " + q[0] + " 7"), "");  // No: end without saving
    EXPECT_EQ(asking->Wait(), 0);
    // The instance that has ended leaves the list, so the next turn looks only at the one that
    // remains.
    std::erase(left, asking);
  }
  XDestroyWindow(peer, cover);
}

TEST_F(QuilletX11, CopiedTextOutlivesTheProgramWhereAClipboardManagerRuns) {
  // The manager is up before the program starts, so that it is there to take over the text when
  // the program exits.
  e2e::ClipboardManager manager(xvfb.display());
  ASSERT_TRUE(manager.ready());
  const std::string text = "kept after exit \xE6\x97\xA5\xE6\x9C\xAC\r\n";
  ASSERT_TRUE(PutFileContents(Path("c.txt"), text));
  e2e::Instance app;
  Start(app, {"c.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  Focus(w);
  ASSERT_EQ(Xdo("key ctrl+a ctrl+c"), 0);
  e2e::ClipboardPeer other(xvfb.display());
  // Quitting before the copy has been carried out would leave nothing to hand over, so the test
  // first reads the text back as another program.
  ASSERT_TRUE(e2e::WaitFor([&] { return other.Read("UTF8_STRING", nullptr, 2000).value_or("") == text; }));
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_TRUE(manager.saved());
  EXPECT_EQ(manager.text(), text);
}

TEST_F(QuilletX11, ResizingTheWindowLaysTheScreenOutAgain) {
  ASSERT_TRUE(PutFileContents(Path("r.txt"), "resize me\r\n"));
  e2e::Instance app;
  Start(app, {"r.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  ASSERT_TRUE(TitleBecomes(w, "r - Quillet"));
  auto pixel = [&](int x, int y) {
    XImage* img = XGetImage(peer, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // The mask drops the unused top byte, so that only the colour counts. A failed read gives 0,
    // the same as black.
    uint32_t p = img ? uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF : 0;
    if (img) XDestroyImage(img);
    return p;
  };
  XWindowAttributes wa{};
  ASSERT_TRUE(XGetWindowAttributes(peer, w, &wa));
  // What the top bar and the menu bar look like at the start size.
  uint32_t top = pixel(wa.width - 20, 10), bar = pixel(wa.width - 20, wa.height - 6);
  // If both bars had the same colour, finding it at the new places could not tell one from the
  // other.
  ASSERT_NE(top, bar);
  ASSERT_EQ(Xdo("windowsize " + std::to_string(w) + " 640 400"), 0);
  // The points keep their distances from the edges: 640 - 20 = 620 across, and 400 - 6 = 394 down
  // for the lower bar. The resize is not awaited by xdotool, so the pixels are polled.
  EXPECT_TRUE(e2e::WaitFor([&] { return pixel(620, 10) == top && pixel(620, 394) == bar; }))
      << "the top bar and the menu bar follow the new size: " << std::hex << pixel(620, 10) << " "
      << pixel(620, 394);
  // Shrunk below what the editor needs, then grown again: the editor is back between the bars.
  uint32_t paper = pixel(wa.width / 2, wa.height / 2);
  for (const char* size : {"480 140", "120 120", "480 640"})
    ASSERT_EQ(Xdo("windowsize --sync " + std::to_string(w) + " " + size), 0);
  // At 480 by 640 the same distances give 460 and 634, and the centre is 240, 320, where the
  // editor's background must be back.
  EXPECT_TRUE(e2e::WaitFor([&] { return pixel(240, 320) == paper && pixel(460, 10) == top && pixel(460, 634) == bar; }))
      << std::hex << pixel(240, 320) << " " << pixel(460, 10) << " " << pixel(460, 634);
  Focus(w);
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(app.Wait(), 0);
}

TEST_F(QuilletX11, WithoutADisplayOneLineAndExitOne) {
  struct Case {
    const char* name;
    const char* display;
  } cases[] = {{"DISPLAY unset", nullptr}, {"nobody listening", ":987"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Instance app;
    e2e::Launch(app, box, c.display, kExe, {"notes.txt"}, box.root);
    EXPECT_EQ(app.Wait(10000), 1);
    std::string err = app.Stderr();
    // Exactly one line end means one message: neither silence nor a second line from Xlib is
    // accepted.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("quillet: ", 0), 0u) << err;
    struct stat st {};
    EXPECT_NE(stat(Path("notes.txt").c_str(), &st), 0) << "nothing was created";
  }
}

TEST_F(QuilletX11, LosingTheDisplayEndsAtOnceAndTouchesNoFile) {
  const std::string body = "keep me\r\n";
  e2e::Instance app;
  ASSERT_NO_FATAL_FAILURE(EditThenLoseTheDisplay(app, body));
  EXPECT_EQ(app.Wait(10000), 1);
  std::string err = app.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(FileContents(Path("keep.txt")), body);
}

TEST_F(QuilletX11, ADisplayThatDiesTakesNoTextWithIt) {
  const std::string body = "keep me\r\n";
  e2e::Instance app;
  ASSERT_NO_FATAL_FAILURE(EditThenLoseTheDisplay(app, body));
  EXPECT_EQ(app.Wait(10000), 1);
  EXPECT_EQ(FileContents(Path("keep.txt")), body);

  // The next start, on a display that works, offers the text back; Enter takes the default, Yes.
  e2e::Instance next;
  // This instance gets no file name. It shares the sandbox with the one that died, so whatever
  // that one left behind is the only way for the text to come back.
  Start(next, {});
  Window n = WindowOf(next);
  ASSERT_NE(n, 0u) << next.Stderr();
  Focus(n);
  // The question is a window of its own, titled with the caption, beside the main window.
  auto questionUp = [&] {
    std::string list = e2e::Run(xvfb.display(), "env " + box.Env() + " " + kCtl + " list");
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t2 == std::string::npos || line.substr(t2 + 1) != "Quillet") continue;
      // The class lies between the two tabs. It is needed because the untitled main window is also
      // called "Quillet", so a title match alone would report the question before it is up.
      std::string cls = line.substr(t1 + 1, t2 - t1 - 1);
      for (char& ch : cls) ch = char(toupper(static_cast<unsigned char>(ch)));
      if (cls != "QUILLET") return true;
    }
    return false;
  };
  ASSERT_TRUE(e2e::WaitFor(questionUp, 20000)) << e2e::Run(xvfb.display(), "env " + box.Env() + " " + kCtl + " list");
  ASSERT_EQ(Xdo("key Return"), 0);
  // The recovered text returns under its old file name and counts as unsaved. Ctrl+S can therefore
  // write straight to keep.txt without asking for a name.
  ASSERT_TRUE(TitleBecomes(n, "*keep - Quillet")) << Title(n);
  EXPECT_EQ(EditorText("*keep - Quillet").value_or("?"), "changed" + body);
  ASSERT_EQ(Xdo("key ctrl+s"), 0);
  ASSERT_TRUE(TitleBecomes(n, "keep - Quillet")) << Title(n);
  EXPECT_EQ(FileContents(Path("keep.txt")), "changed" + body);
}

TEST_F(QuilletX11, IdleMeansNoCpuAndNoWakeups) {
  ASSERT_TRUE(PutFileContents(Path("idle.txt"), "some text\r\nto show\r\n"));
  e2e::Instance app;
  Start(app, {"idle.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  ASSERT_TRUE(TitleBecomes(w, "idle - Quillet"));
  // The caret blinks for a while after the last input, then stays solid: from then on
  // nothing may run. Look for a quiet stretch of 2 s (bounded, not a timing).
  bool quiet = false;
  unsigned long cpu = 0, wakes = 0;
  for (int tries = 0; tries < 12 && !quiet; ++tries) {
    // Both counters only grow, so each stretch is measured as a difference. Up to 12 stretches of
    // 2 s give the caret about 24 s to stop blinking.
    unsigned long cpu0 = e2e::CpuTicks(app.pid), wake0 = e2e::Wakeups(app.pid);
    usleep(2000000);
    cpu = e2e::CpuTicks(app.pid) - cpu0;
    wakes = e2e::Wakeups(app.pid) - wake0;
    // Wake-ups alone decide whether a stretch was quiet. cpu and wakes keep the values of the last
    // stretch for the checks after the loop, where one clock tick is still allowed.
    quiet = wakes == 0;
  }
  EXPECT_TRUE(quiet) << wakes << " wake-ups in the last 2 s while nothing happened";
  EXPECT_LE(cpu, 1u) << "clock ticks used while nothing happened";
  ASSERT_TRUE(app.Running());
}

TEST_F(QuilletX11, UnderAWindowManager) {
  if (!e2e::HaveTool("openbox")) GTEST_SKIP() << "openbox is not installed";
  e2e::Instance wm;
  e2e::Launch(wm, box, xvfb.display().c_str(), "/usr/bin/openbox", {"--sm-disable"});
  Window root = DefaultRootWindow(peer);
  // A window manager that follows the desktop conventions sets this property on the root once it
  // runs. Waiting for it means that the editor opens its window under a working manager.
  ASSERT_TRUE(e2e::WaitFor([&] { return e2e::GetProperty(peer, root, "_NET_SUPPORTING_WM_CHECK").has_value(); }));
  auto active = [&] {
    auto p = e2e::GetProperty(peer, root, "_NET_ACTIVE_WINDOW");
    return p && p->size() >= sizeof(long) ? Window(*reinterpret_cast<const unsigned long*>(p->data())) : Window(0);
  };

  ASSERT_TRUE(PutFileContents(Path("one.txt"), "one\r\n"));
  ASSERT_TRUE(PutFileContents(Path("two.txt"), "two\r\n"));
  e2e::Instance app;
  Start(app, {"one.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  EXPECT_EQ(Title(w), "one - Quillet");
  std::string cls = e2e::GetProperty(peer, w, "WM_CLASS").value_or("");
  EXPECT_EQ(cls.substr(0, 8), std::string("quillet\0", 8));

  // Another program takes the front.
  Window other = XCreateSimpleWindow(peer, root, 100, 100, 200, 200, 0, 0, 0xFFFFFF);
  XMapWindow(peer, other);
  XSync(peer, False);
  ASSERT_TRUE(e2e::WaitFor([&] { return e2e::Viewable(peer, other); }));
  Xdo("windowactivate --sync " + std::to_string(other));
  ASSERT_TRUE(e2e::WaitFor([&] { return active() == other; })) << active();

  // A second start hands the file over and brings the running one to the front.
  e2e::Instance second;
  Start(second, {"two.txt"});
  EXPECT_EQ(second.Wait(15000), 0) << second.Stderr();
  // It is the first instance's window that changes its title, which shows that the file was opened
  // there and not in a window of the second start.
  EXPECT_TRUE(TitleBecomes(w, "two - Quillet")) << Title(w);
  EXPECT_TRUE(e2e::WaitFor([&] { return active() == w; })) << "active " << active() << " ours " << w;

  // Closing from the desktop: the window manager's WM_DELETE_WINDOW.
  e2e::SendDeleteWindow(peer, w);
  // Waiting for the process makes no X call that would send buffered requests, so they are pushed
  // out here.
  XSync(peer, False);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_EQ(FileContents(Path("two.txt")), "two\r\n");
}

TEST_F(QuilletX11, ScreenshotWithJapaneseTextAndAnOpenMenu) {
  if (!e2e::HaveTool("import")) GTEST_SKIP() << "imagemagick is not installed";
  const std::string text =
      "Quillet \xE2\x80\x94 a small editor\r\n"
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"
      "\xE3\x82\x82\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\r\n"
      "The quick brown fox jumps over the lazy dog.\r\n"
      "\xE6\x9D\xB1\xE4\xBA\xAC 2026 \xE5\xB9\xB4 12 \xE6\x9C\x88\r\n";
  ASSERT_TRUE(PutFileContents(Path("memo.txt"), text));
  e2e::Instance app;
  Start(app, {"memo.txt"});
  Window w = WindowOf(app);
  ASSERT_NE(w, 0u) << app.Stderr();
  ASSERT_TRUE(TitleBecomes(w, "memo - Quillet"));
  XWindowAttributes wa{};
  ASSERT_TRUE(XGetWindowAttributes(peer, w, &wa));
  // The crop starts at the corner of the root window, where the editor's window lies when no
  // window manager places it.
  std::string crop = std::to_string(wa.width) + "x" + std::to_string(wa.height) + "+0+0";
  std::string before = Path("before-menu.png");
  std::string shot = getenv("QUILLET_E2E_SHOT") ? getenv("QUILLET_E2E_SHOT") : Path("screen.png");
  int st = 0;
  e2e::Run(xvfb.display(), "import -window root -crop " + crop + " '" + before + "'", &st);
  ASSERT_EQ(st, 0);
  // The menu bar runs along the bottom: "Edit", then "Menu".
  Xdo("mousemove --window " + std::to_string(w) + " 150 " + std::to_string(wa.height - 26) + " click 1");
  usleep(700000);
  e2e::Run(xvfb.display(), "import -window root -crop " + crop + " '" + shot + "'", &st);
  ASSERT_EQ(st, 0);
  // Text and bars were drawn (not one flat colour), and the open menu changed a good part of it.
  std::string colours = e2e::Trim(e2e::Run(xvfb.display(), "identify -format %k '" + shot + "'"));
  // %k prints the number of distinct colours. If identify fails, atoi finds no number, gives 0,
  // and the check fails as it should.
  EXPECT_GT(atoi(colours.c_str()), 8) << colours;
  // compare writes the count of differing pixels to its error output, hence the redirection, and
  // null: discards the difference picture. It also exits with a non-zero status when the images
  // differ, so the status is not looked at.
  std::string diff = e2e::Run(xvfb.display(), "sh -c \"compare -metric AE '" + before + "' '" + shot + "' null: 2>&1\"");
  EXPECT_GT(atol(diff.c_str()), 5000) << "pixels changed by opening the menu: " << diff;
  // The open menu has the keyboard, so it is closed first; the Ctrl+Q that follows then shows that
  // the editor has it back.
  ASSERT_EQ(Xdo("key Escape"), 0);
  ASSERT_EQ(Xdo("key ctrl+q"), 0);
  EXPECT_EQ(app.Wait(), 0) << "Ctrl+Q once the menu was closed with Escape";
}

}  // namespace
