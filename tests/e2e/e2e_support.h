// End-to-end helpers: a private Xvfb per test, running commands with a hang guard, reading
// window properties, and a second X client that owns or reads the CLIPBOARD.
#pragma once
#include "../support/files.h"
#include "../support/quillet_instances.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// The shell's exit status gives the answer. The name goes into the command unquoted, so it must be
// one plain word.
inline bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Waits for a child with a time limit; kills it when it overstays. Returns the wait status or -1.
inline int WaitChild(pid_t pid, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return st;
    // No such child, for instance because an earlier waitpid has already collected it.
    if (r < 0) return -1;
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it collects the child, which
      // would otherwise stay as a zombie.
      waitpid(pid, &st, 0);
      return -1;
    }
    usleep(10000);
  }
}

// One Xvfb on a free display number, for this test only.
class Xvfb {
 public:
  // Xvfb picks a free display itself and writes its number and a newline to the descriptor given
  // by -displayfd. Reading that line also tells that the server is up. If the pipe, the start or
  // the 20-second wait fails without a digit read, display_ stays empty and ok() is false.
  explicit Xvfb(const char* screen = "1024x768x24", const char* authFile = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // A process group of its own keeps terminal signals such as Ctrl-C, sent to the test's
      // group, away from the server.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its display with it
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // The write end from pipe() stays open across exec under the same number, so Xvfb can be
      // told that number as text.
      std::string fd = std::to_string(fds[1]);
      if (authFile)
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", "-auth", authFile, static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
      // the test, and closing the pipe lets the parent's read see its end.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or read would never report the end of the
    // pipe when the child dies early.
    close(fds[1]);
    std::string num;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      // Waits in slices of 200 ms, so that the 20-second limit is checked even when nothing
      // arrives.
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        // The newline ends the number: the bytes 9, 9, newline give the display ":99".
        if (c == '\n') break;
        num.push_back(c);
      }
    }
    close(fds[0]);
    if (!num.empty()) display_ = ":" + num;
  }
  ~Xvfb() {
    // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) {
      // SIGTERM lets the server shut down by itself; WaitChild turns to SIGKILL after five
      // seconds.
      kill(pid_, SIGTERM);
      if (WaitChild(pid_, 5000) < 0) kill(pid_, SIGKILL);
    }
  }
  // A copy would hold the same pid, and both destructors would signal it.
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a shell command with DISPLAY set and a time limit; returns stdout, sets *status.
inline std::string Run(const std::string& display, const std::string& cmd, int* status = nullptr,
                       int timeoutSec = 20) {
  // The DISPLAY setting and the time limit cover only the first command of a pipeline, and the
  // redirection only the last. Since timeout starts a program, cmd must begin with a program name,
  // not with a variable assignment or shell builtin.
  std::string full = "DISPLAY=" + display + " timeout " + std::to_string(timeoutSec) + " " + cmd + " 2>/dev/null";
  FILE* f = popen(full.c_str(), "r");
  std::string out;
  if (!f) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = pclose(f);
  // When the time limit strikes, this is the 124 that timeout exits with; -1 stands for a shell
  // ended by a signal.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Cuts only the end of the text; leading blanks and tabs stay.
inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Polls cond every 20 ms until it holds or timeoutMs passes (a hang guard, not a timing).
template <class F>
bool WaitFor(F cond, int timeoutMs = 10000) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (cond()) return true;
    usleep(20000);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts; a limit of 0 means a single check.
  return cond();
}

// What a window manager sends when the user closes w from the desktop.
inline void SendDeleteWindow(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  // With format 32 the data travels in the long slots: the protocol's atom first, then the time.
  ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the event to the client that created w. Xlib only queues the
  // request, so the caller has to flush or make a call that waits for the server.
  XSendEvent(d, w, False, NoEventMask, &ev);
}

// Reads a property as raw bytes (format 32 items are longs).
inline std::optional<std::string> GetProperty(Display* d, Window w, const char* name, Atom* typeOut = nullptr) {
  Atom prop = XInternAtom(d, name, False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format, &n, &after,
                         &data) != Success || type == None) {
    return std::nullopt;
  }
  // Xlib hands out format 32 items as longs, whatever the size of long: where that is 8 bytes,
  // four atoms give 32 bytes here, not 16.
  size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
  // A property that exists but has no items gives an empty string, not nullopt.
  // ClipboardPeer::Read depends on this to see the end of an INCR transfer.
  std::string bytes(reinterpret_cast<char*>(data), n * unit);
  XFree(data);
  if (typeOut) *typeOut = type;
  return bytes;
}

// A second X client on the clipboard, run on its own thread with its own connection.
class ClipboardPeer {
 public:
  explicit ClipboardPeer(const std::string& display) : name_(display) {}
  ~ClipboardPeer() { StopOwning(); }

  // Reads CLIPBOARD converted to target (UTF8_STRING by default), following INCR; nullopt when
  // refused or after timeoutMs. Also returns the type the owner answered with.
  std::optional<std::string> Read(const char* target = "UTF8_STRING", std::string* typeName = nullptr,
                                  int timeoutMs = 10000) const {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return std::nullopt;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request goes out, because the pieces of an INCR transfer are announced
    // by PropertyNotify alone.
    XSelectInput(d, w, PropertyChangeMask);
    Atom clip = XInternAtom(d, "CLIPBOARD", False), tgt = XInternAtom(d, target, False),
         prop = XInternAtom(d, "PEER_DATA", False), incrAtom = XInternAtom(d, "INCR", False);
    XConvertSelection(d, clip, tgt, prop, w, CurrentTime);
    XFlush(d);
    std::optional<std::string> result;
    bool incr = false;
    std::string collected;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionNotify && !incr) {
          // The owner answers with property None when it refuses the target, or the server does
          // when there is no owner.
          if (ev.xselection.property == None) goto done;
          Atom type = None;
          auto bytes = GetProperty(d, w, "PEER_DATA", &type);
          // Under INCR this deletion is the signal for the owner to send the first piece, so it
          // must come after the type was read and be flushed.
          XDeleteProperty(d, w, prop);
          XFlush(d);
          if (type == incrAtom) {
            incr = true;
            continue;
          }
          if (typeName && type) {
            char* n = XGetAtomName(d, type);
            *typeName = n;
            XFree(n);
          }
          result = bytes.value_or("");
          goto done;
        }
        if (ev.type == PropertyNotify && incr && ev.xproperty.atom == prop &&
            ev.xproperty.state == PropertyNewValue) {
          Atom type = None;
          auto bytes = GetProperty(d, w, "PEER_DATA", &type);
          XDeleteProperty(d, w, prop);
          XFlush(d);
          // The property is already gone, so this event is skipped and not mistaken for the empty
          // piece that ends the transfer.
          if (!bytes) continue;
          if (bytes->empty()) {
            // Reports INCR in place of the pieces' own type, so a caller can tell which way the
            // data came.
            if (typeName) *typeName = "INCR";
            result = collected;
            goto done;
          }
          collected += *bytes;
        }
      }
      // XPending has emptied the queue and flushed the output, so waiting on the socket misses no
      // event; the 50 ms keep the deadline checked.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
    }
  done:
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return result;
  }

  // Takes the CLIPBOARD with utf8 and serves UTF8_STRING and TARGETS (INCR above chunk bytes)
  // on a thread until StopOwning or until someone else takes it.
  bool Own(std::string utf8, size_t chunk = 65536) {
    // The old thread must be joined first: assigning to a std::thread that is still joinable ends
    // the program.
    StopOwning();
    stop_ = false;
    // 0 while Serve is starting, 1 once it owns the selection, 2 when it could not connect or lost
    // the claim.
    std::atomic<int> ready{0};
    thread_ = std::thread([this, utf8 = std::move(utf8), chunk, &ready] { Serve(utf8, chunk, ready); });
    WaitFor([&] { return ready.load() != 0; }, 10000);
    return ready.load() == 1;
  }
  void StopOwning() {
    // Serve looks at stop_ between polls of at most 50 ms, so the join is short. With no thread
    // running, the call does nothing more.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool lostOwnership() const { return lost_; }

 private:
  void Serve(const std::string& data, size_t chunk, std::atomic<int>& ready) {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) {
      ready = 2;
      return;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clip = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         targets = XInternAtom(d, "TARGETS", False), incrAtom = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clip, w, CurrentTime);
    lost_ = false;
    // Asking for the owner waits for the server's reply, so the claim has been processed before
    // Own returns.
    ready = XGetSelectionOwner(d, clip) == w ? 1 : 2;
    // One INCR transfer in progress: the requestor's window and property identify it, off counts
    // the bytes already sent.
    struct Out {
      Window req;
      Atom prop;
      size_t off;
    };
    std::vector<Out> outs;
    while (!stop_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        // Losing the selection is only recorded; the loop goes on until stop_, so transfers
        // already begun can finish.
        if (ev.type == SelectionClear) lost_ = true;
        if (ev.type == SelectionRequest) {
          auto& r = ev.xselectionrequest;
          XEvent rep{};
          rep.xselection.type = SelectionNotify;
          rep.xselection.requestor = r.requestor;
          rep.xselection.selection = r.selection;
          rep.xselection.target = r.target;
          rep.xselection.time = r.time;
          // Refusal is the default; the branches below put in the property only for TARGETS and
          // UTF8_STRING, so a MULTIPLE request is turned down.
          rep.xselection.property = None;
          if (r.target == targets) {
            Atom t[] = {targets, utf8};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 2);
            rep.xselection.property = r.property;
          } else if (r.target == utf8) {
            if (data.size() > chunk) {
              // Needed to see the requestor delete the property, and done before the
              // SelectionNotify goes out so that the first deletion is not missed. The mask
              // belongs to this connection and leaves the requestor's own mask alone.
              XSelectInput(d, r.requestor, PropertyChangeMask);
              // The INCR property carries the size of the data; it is a long because format 32 is
              // passed that way.
              long n = long(data.size());
              XChangeProperty(d, r.requestor, r.property, incrAtom, 32, PropModeReplace,
                              reinterpret_cast<unsigned char*>(&n), 1);
              outs.push_back({r.requestor, r.property, 0});
            } else {
              XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            }
            rep.xselection.property = r.property;
          }
          // Sent after the property is written, since the requestor reads it as soon as this event
          // arrives.
          XSendEvent(d, r.requestor, False, 0, &rep);
        }
        if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          for (size_t i = 0; i < outs.size(); ++i) {
            Out& o = outs[i];
            if (o.req != ev.xproperty.window || o.prop != ev.xproperty.atom) continue;
            // Each deletion asks for the next piece. 150000 bytes with a chunk of 65536 go out as
            // 65536, 65536, 18928 and then 0 bytes.
            size_t len = std::min(chunk, data.size() - o.off);
            XChangeProperty(d, o.req, o.prop, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data() + o.off), int(len));
            o.off += len;
            // The entry leaves only after the empty piece, which tells the requestor that the data
            // is complete.
            if (len == 0) outs.erase(outs.begin() + long(i));
            break;
          }
        }
        XFlush(d);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::string name_;
  std::thread thread_;
  // Set by the calling thread and read by the serving one, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
};

// A clipboard manager as desktops run one: owns CLIPBOARD_MANAGER and, asked to SAVE_TARGETS,
// fetches the CLIPBOARD through MULTIPLE (UTF-8 text and a target nobody offers).
class ClipboardManager {
 public:
  explicit ClipboardManager(const std::string& display) : name_(display) {
    thread_ = std::thread([this] { Run(); });
    // The constructor returns once the thread has claimed the selection or failed, so a program
    // started afterwards finds the manager in place.
    WaitFor([&] { return ready_.load() != 0; });
  }
  ~ClipboardManager() {
    stop_ = true;
    thread_.join();
  }
  bool ready() const { return ready_ == 1; }
  bool saved() const { return done_; }
  // Read it only after saved() is true: the string itself has no lock, and the order of the writes
  // to text_ and done_ is what makes it complete.
  std::string text() const { return text_; }
  bool refusedUnknown() const { return refusedUnknown_; }

 private:
  void Run() {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) {
      ready_ = 2;
      return;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom mgr = XInternAtom(d, "CLIPBOARD_MANAGER", False), save = XInternAtom(d, "SAVE_TARGETS", False),
         clip = XInternAtom(d, "CLIPBOARD", False), multiple = XInternAtom(d, "MULTIPLE", False),
         pairsProp = XInternAtom(d, "MGR_PAIRS", False), textProp = XInternAtom(d, "MGR_TEXT", False),
         pngProp = XInternAtom(d, "MGR_PNG", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         png = XInternAtom(d, "image/png", False), atomPair = XInternAtom(d, "ATOM_PAIR", False);
    XSetSelectionOwner(d, mgr, w, CurrentTime);
    ready_ = XGetSelectionOwner(d, mgr) == w ? 1 : 2;
    // The save request is answered only after the clipboard has been fetched, so its details are
    // kept here; there is room for one at a time.
    XSelectionRequestEvent pending{};
    bool saving = false;
    while (!stop_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest && ev.xselectionrequest.target == save) {
          pending = ev.xselectionrequest;
          saving = true;
          // Pairs of target and property: the text is to land in MGR_TEXT, the picture in MGR_PNG.
          Atom pairs[] = {utf8, textProp, png, pngProp};
          XChangeProperty(d, w, pairsProp, atomPair, 32, PropModeReplace, reinterpret_cast<unsigned char*>(pairs), 4);
          XConvertSelection(d, clip, multiple, pairsProp, w, CurrentTime);
        } else if (ev.type == SelectionNotify && saving) {
          saving = false;
          // None here means that the clipboard's owner refused MULTIPLE as a whole.
          if (ev.xselection.property != None) {
            auto back = GetProperty(d, w, "MGR_PAIRS");
            // The owner marks a failed conversion in the pair list itself. Index 3 is the place of
            // pngProp, so None there counts as the picture being refused; the size check keeps the
            // read inside the data.
            if (back && back->size() >= 4 * sizeof(long))
              refusedUnknown_ = reinterpret_cast<const long*>(back->data())[3] == long(None);
            text_ = GetProperty(d, w, "MGR_TEXT").value_or("");
            done_ = true;
          }
          XEvent rep{};
          rep.xselection.type = SelectionNotify;
          rep.xselection.requestor = pending.requestor;
          rep.xselection.selection = pending.selection;
          rep.xselection.target = pending.target;
          // Until a save has succeeded the answer carries None, which tells the requestor that
          // nothing was stored.
          rep.xselection.property = done_ ? pending.property : None;
          rep.xselection.time = pending.time;
          XSendEvent(d, pending.requestor, False, 0, &rep);
        }
        XFlush(d);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::string name_;
  std::thread thread_;
  std::atomic<int> ready_{0};
  std::atomic<bool> stop_{false}, done_{false}, refusedUnknown_{false};
  std::string text_;  // written before done_ is set
};

// A real Quillet process on a display, with a private home, registry and station.
struct Instance {
  pid_t pid = -1;
  std::string errFile;
  // Waits for the exit; returns the exit code, or -1 when it had to be killed.
  int Wait(int timeoutMs = 10000) {
    if (pid <= 0) return -1;
    int st = WaitChild(pid, timeoutMs);
    // Forgotten once collected, so the destructor cannot signal another process that was given the
    // same number.
    pid = -1;
    return (st >= 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  }
  // waitpid gives 0 while the process lives. If it has ended, this call collects it, and a later
  // Wait returns -1 instead of the exit code.
  bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
  std::string Stderr() const { return FileContents(errFile); }
  ~Instance() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The private folders every instance of one test shares.
struct Sandbox {
  std::string root;
  Sandbox() : folder_("quillet-e2e") {
    root = folder_.ok() ? folder_.path() : "/tmp";
    // The mode 0700 suits XDG_RUNTIME_DIR, which must be open to its owner alone. The registry and
    // state paths are only named below, not created here.
    for (const char* sub : {"/home", "/station", "/config", "/run"}) mkdir((root + sub).c_str(), 0700);
  }
  // The same six settings as Apply, written as a prefix for a shell command; the two lists must be
  // kept equal. The values are not quoted, so root may hold no blanks.
  std::string Env() const {
    return "HOME=" + root + "/home QUILLET_STATION=" + root + "/station QUILLET_REGISTRY=" + root +
           "/registry XDG_CONFIG_HOME=" + root + "/config XDG_RUNTIME_DIR=" + root + "/run XDG_STATE_HOME=" + root +
           "/state";
  }
  // Changes the environment of the process that calls it.
  void Apply() const {
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("QUILLET_STATION", (root + "/station").c_str(), 1);
    setenv("QUILLET_REGISTRY", (root + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  }

 private:
  TempFolder folder_;  // root, removed with the sandbox
};

// Starts exe with args on display (nullptr: no DISPLAY at all).
inline void Launch(Instance& inst, const Sandbox& box, const char* display, const std::string& exe,
                   const std::vector<std::string>& args, const std::string& cwd = "") {
  // Counts over the whole test process, so two launches in one sandbox write to different files,
  // such as stderr-1 and stderr-2.
  static int serial = 0;
  inst.errFile = box.root + "/stderr-" + std::to_string(++serial);
  instances::LaunchSpec launch;
  launch.exe = exe;
  launch.args = args;
  launch.cwd = cwd;
  launch.errFile = inst.errFile;
  launch.quiet = true;
  // box is captured by reference and must live at least until Spawn has returned.
  launch.inChild = [&box] { box.Apply(); };
  launch.unset = {"QUILLET_DISPLAY", "QUILLET_NO_HEADLESS"};
  // Without a display the variable has to be removed, not just left out, or the test runner's own
  // DISPLAY could be inherited.
  if (display) launch.env = {{"DISPLAY", display}};
  else launch.unset.push_back("DISPLAY");
  inst.pid = instances::Spawn(launch);
}

// The top-level client window (with or without a window manager's frame) of process pid.
inline Window WindowOfPid(Display* d, pid_t pid, Window under = 0) {
  if (!under) under = DefaultRootWindow(d);
  Window rootRet, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, under, &rootRet, &parent, &kids, &n)) return 0;
  Window found = 0;
  // Looks at all windows of this level before going deeper. Under a window manager that adds
  // frames, the client is a child of its frame and is found by the recursion below.
  for (unsigned i = 0; i < n && !found; ++i) {
    auto p = GetProperty(d, kids[i], "_NET_WM_PID");
    // The property has format 32, so its number is read as a long, as GetProperty stores it.
    if (p && p->size() >= sizeof(long) && *reinterpret_cast<const long*>(p->data()) == pid) {
      found = kids[i];
      break;
    }
  }
  for (unsigned i = 0; i < n && !found; ++i) found = WindowOfPid(d, pid, kids[i]);
  if (kids) XFree(kids);
  return found;
}

inline bool Viewable(Display* d, Window w) {
  XWindowAttributes wa{};
  // A window of 0, which WindowOfPid returns when it finds none, ends the test before any X call.
  // IsViewable also requires every ancestor to be mapped.
  return w && XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable;
}

// The title as desktop tools read it: xprop's _NET_WM_NAME.
inline std::string TitleViaXprop(const std::string& display, Window w) {
  // env sets the locale because Run puts timeout in front, which would take a bare assignment for
  // a program name.
  std::string out = Run(display, "env LC_ALL=C.UTF-8 xprop -id " + std::to_string(w) + " _NET_WM_NAME");
  size_t a = out.find('"'), b = out.rfind('"');
  // The title lies between the first and the last quote, so quotes inside it stay. No quote, as
  // when the property is missing, or a single one gives an empty title.
  if (a == std::string::npos || b == a) return "";
  return out.substr(a + 1, b - a - 1);
}

inline unsigned long CpuTicks(pid_t pid) {
  std::string st = FileContents("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold blanks or parentheses, so counting
  // starts after the last one.
  size_t close = st.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(st.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // Skipping the parenthesis and the blank lands on field 3, the state; fields 14 and 15 are the
  // user and system time in clock ticks.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return utime + stime;
}

// Context switches of every thread of pid: each wake-up from a wait counts one.
inline unsigned long Wakeups(pid_t pid) {
  // The pattern matches one status file per thread. A thread that ends takes its count with it, so
  // compare two readings only while the threads stay the same.
  std::string cmd = "cat /proc/" + std::to_string(pid) + "/task/*/status 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return 0;
  char line[256];
  unsigned long sum = 0;
  while (fgets(line, sizeof line, f)) {
    unsigned long v = 0;
    // sscanf matches from the start of the line, so a nonvoluntary line does not match here and no
    // line is added twice.
    if (sscanf(line, "voluntary_ctxt_switches: %lu", &v) == 1) sum += v;
    if (sscanf(line, "nonvoluntary_ctxt_switches: %lu", &v) == 1) sum += v;
  }
  pclose(f);
  return sum;
}

}  // namespace e2e
