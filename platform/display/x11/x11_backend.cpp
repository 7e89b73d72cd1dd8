// The real screen: one X11 top-level window per process showing the composed device screen,
// its input (XKB keysyms, XIM text), identity for the desktop, and the clipboard.
#include "display/display.h"
#include "display/x11/keymap.h"

// X.h defines FocusIn, FocusOut and Expose as event numbers: name our kinds before it.
namespace {
constexpr auto kFocusInEvent = plat::display::InputEvent::FocusIn;
constexpr auto kFocusOutEvent = plat::display::InputEvent::FocusOut;
}  // namespace

#include "display/x11/clipboard.h"
#include "display/x11/shm.h"
#include "display/x11/xim.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::display {
namespace {

using x11::Utf16ToUtf8;
using x11::Utf8ToUtf16;

// Set by the I/O error handler; the process ends right after, so nothing else reads it late.
volatile bool g_lost = false;

[[noreturn]] int OnIoError(Display*) {
  g_lost = true;
  static const char msg[] = "quillet: lost the connection to the display\n";
  ssize_t r = write(2, msg, sizeof msg - 1);
  (void)r;
  // Unsaved text goes to its recovery copy; no other file is touched: a half-finished save must
  // not be completed by atexit code.
  LastWords();
  _exit(1);
}

// Protocol errors (a requestor window that vanished, a refused focus) are not fatal.
int OnXError(Display*, XErrorEvent*) { return 0; }

std::u16string ToUtf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, char16_t(c));
  c -= 0x10000;
  return std::u16string{char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

constexpr long kWindowEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | ExposureMask | StructureNotifyMask |
                               FocusChangeMask | PropertyChangeMask;

struct Rect {
  int x0, y0, x1, y1;  // half-open; empty when x0 >= x1 or y0 >= y1
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect Clip(Rect r, int w, int h) {
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w), std::min(r.y1, h)};
}

int MaskShift(unsigned long m) { return m ? __builtin_ctzl(m) : 0; }
int MaskBits(unsigned long m) { return __builtin_popcountl(m); }

// XOpenDisplay with whatever Xlib prints meanwhile gathered into why (one line).
Display* OpenQuietly(const char* name, std::string& why) {
  int fds[2];
  int saved = dup(2);
  if (saved < 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (saved >= 0) close(saved);
    return XOpenDisplay(name);
  }
  fflush(stderr);
  dup2(fds[1], 2);
  Display* d = XOpenDisplay(name);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fds[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) why.append(buf, size_t(n));
  close(fds[0]);
  for (char& c : why)
    if (c == '\n' || c == '\r') c = ' ';
  while (!why.empty() && why.back() == ' ') why.pop_back();
  if (d && !why.empty()) fprintf(stderr, "quillet: %s\n", why.c_str());  // a warning, not a failure
  return d;
}

class X11Backend final : public Backend {
 public:
  ~X11Backend() override { Close(); }

  bool Open(int width, int height, int dpi) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int Dpi() const override { return dpi_; }
  void Present(const Frame& frame, const RECT& dirty) override;
  // Readable when the connection has data or events already wait in Xlib's queue, so a loop
  // that polls it never sleeps on pending input. Asked right before every wait: events that any
  // call read into the queue (a flush that had to wait for the server reads input too) count.
  int EventFd() const override {
    NoteQueued();
    return dpy_ ? epoll_ : -1;
  }
  void Drain(const std::function<void(const InputEvent&)>& sink) override;
  void SetTitle(const std::u16string& title) override;
  void SetClassName(const std::u16string& cls) override;
  void SetIcon(const uint32_t* argb, int width, int height) override;
  void Raise() override;
  void SetClipboardText(std::u16string_view text) override;
  bool GetClipboardText(std::u16string& text) override;
  bool HasClipboardText() override;
  void ClearClipboard() override;
  bool Lost() const override { return g_lost; }
  void SetImeSpot(const ImeSpot& spot) override { ime_.SetSpot(spot); }

 private:
  void Close();
  bool PickVisual();
  void InitAtoms();
  void InitInput();
  void ApplyTitle();
  void ApplyClass();
  void ApplyIcon();
  void EnsureImage(int w, int h);
  void DropImage();
  void ConvertRows(const Frame& f, const Rect& r);
  void PutRect(const Rect& r);
  void PaintExposed(const Rect& r);
  void MapOnce();
  bool ManagerRunning();
  void Dispatch(XEvent& ev, const std::function<void(const InputEvent&)>& sink);
  void OnKey(XKeyEvent& k, bool press, const std::function<void(const InputEvent&)>& sink);
  void NoteQueued() const;
  void ImeEvents(const std::function<void(const InputEvent&)>& sink);
  void NoteTime(Time t) {
    if (t != CurrentTime) lastTime_ = t;
  }

  Display* dpy_ = nullptr;
  pid_t openedBy_ = 0;  // the process that owns the connection
  int epoll_ = -1;   // watches the connection and queued_
  int queued_ = -1;  // eventfd, signalled while Xlib holds events the connection no longer shows
  int screen_ = 0;
  Window root_ = 0, win_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap cmap_ = 0;
  bool ownCmap_ = false;
  GC gc_ = nullptr;
  unsigned long rmask_ = 0, gmask_ = 0, bmask_ = 0;
  bool plainMasks_ = false;  // visual is 0x00RRGGBB: frame rows copy as they are
  x11::InputMethod ime_;
  bool detectableRepeat_ = false;
  std::array<UINT, 256> downVk_{};  // by keycode: the key reported down (0: up), for repeats

  // The last presented frame in the visual's pixel format; Expose repaints from it.
  // Invariant: image_ (when set) describes pixels_ (plain) or shm_ memory, imgW_ x imgH_.
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;
  std::unique_ptr<x11::ShmImage> shm_;
  bool shmUsable_ = true;
  int imgW_ = 0, imgH_ = 0;

  int width_ = 0, height_ = 0, dpi_ = 96;
  bool mapped_ = false;
  Time lastTime_ = CurrentTime;

  std::u16string title_ = u"Quillet";
  std::u16string class_ = u"Quillet";
  std::map<int, std::vector<unsigned long>> icons_;  // by width: width, height, pixels

  // Atoms.
  Atom aUtf8_ = 0, aNetWmName_ = 0, aNetWmIconName_ = 0, aNetWmIcon_ = 0, aNetWmPid_ = 0, aWmProtocols_ = 0,
       aWmDelete_ = 0, aNetWmPing_ = 0, aNetActive_ = 0, aNetCheck_ = 0, aWindowType_ = 0,
       aWindowTypeNormal_ = 0;

  x11::Clipboard clip_;
};

bool X11Backend::Open(int width, int height, int dpi) {
  Close();
  width_ = width > 0 ? width : 480;
  height_ = height > 0 ? height : 640;
  dpi_ = dpi > 0 ? dpi : 96;
  const char* name = getenv("DISPLAY");
  if (!name || !*name) {
    fprintf(stderr, "quillet: cannot open display (DISPLAY is not set)\n");
    return false;
  }
  // Xlib explains a refused connection (authorization) on stderr itself; that goes into our
  // one line instead.
  std::string why;
  dpy_ = OpenQuietly(name, why);
  if (!dpy_) {
    if (why.empty()) fprintf(stderr, "quillet: cannot open display \"%s\"\n", name);
    else fprintf(stderr, "quillet: cannot open display \"%s\": %s\n", name, why.c_str());
    return false;
  }
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnXError);
  openedBy_ = getpid();
  // Programs we start must not inherit the connection.
  fcntl(ConnectionNumber(dpy_), F_SETFD, fcntl(ConnectionNumber(dpy_), F_GETFD) | FD_CLOEXEC);
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  if (!PickVisual()) {
    fprintf(stderr, "quillet: display \"%s\" has no 24- or 32-bit TrueColor visual\n", name);
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
    return false;
  }
  InitAtoms();

  XSetWindowAttributes wa{};
  wa.background_pixmap = None;  // we paint every pixel; no server clear, no flicker
  wa.border_pixel = 0;
  wa.colormap = cmap_;
  wa.event_mask = kWindowEvents;
  wa.bit_gravity = NorthWestGravity;
  win_ = XCreateWindow(dpy_, root_, 0, 0, unsigned(width_), unsigned(height_), 0, depth_, InputOutput,
                       visual_, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWBitGravity,
                       &wa);
  gc_ = XCreateGC(dpy_, win_, 0, nullptr);

  // Identity the desktop reads before the window is mapped.
  XSizeHints* sh = XAllocSizeHints();
  sh->flags = PSize | PMinSize;
  sh->width = width_;
  sh->height = height_;
  // Room for the title bar, the menu bar and several lines of text between them (160 x 160 at
  // 96 dpi); a smaller start size asked for is kept as the minimum.
  int minSide = 160 * dpi_ / 96;
  sh->min_width = std::min(minSide, width_);
  sh->min_height = std::min(minSide, height_);
  XWMHints* wh = XAllocWMHints();
  wh->flags = InputHint | StateHint;
  wh->input = True;
  wh->initial_state = NormalState;
  XSetWMProperties(dpy_, win_, nullptr, nullptr, nullptr, 0, sh, wh, nullptr);
  XFree(sh);
  XFree(wh);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty tp{};
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &tp)) {
      XSetWMClientMachine(dpy_, win_, &tp);
      XFree(tp.value);
    }
  }
  long pid = long(getpid());
  XChangeProperty(dpy_, win_, aNetWmPid_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom protocols[] = {aWmDelete_, aNetWmPing_};
  XSetWMProtocols(dpy_, win_, protocols, 2);
  XChangeProperty(dpy_, win_, aWindowType_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&aWindowTypeNormal_), 1);
  ApplyTitle();
  ApplyClass();
  ApplyIcon();

  InitInput();
  clip_.Open(dpy_, win_, &lastTime_);
  shmUsable_ = x11::ShmAvailable(dpy_);

  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  queued_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ee{};
  ee.events = EPOLLIN;
  ee.data.fd = ConnectionNumber(dpy_);
  bool ok = epoll_ >= 0 && queued_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, ConnectionNumber(dpy_), &ee) == 0;
  ee.data.fd = queued_;
  ok = ok && epoll_ctl(epoll_, EPOLL_CTL_ADD, queued_, &ee) == 0;
  if (!ok) {
    fprintf(stderr, "quillet: cannot watch the display connection\n");
    Close();
    return false;
  }
  XFlush(dpy_);
  NoteQueued();
  return true;
}

void X11Backend::NoteQueued() const {
  if (dpy_ && queued_ >= 0 && (XQLength(dpy_) > 0 || ime_.HasEvents())) {
    uint64_t one = 1;
    ssize_t r = write(queued_, &one, sizeof one);
    (void)r;
  }
}

void X11Backend::Close() {
  if (!dpy_) return;
  if (getpid() != openedBy_) {
    // A forked child ending: the connection, the window and the shared image belong to the
    // parent; not one request may go out from here.
    (void)shm_.release();
    ime_.Forget();
    clip_.Forget();
    image_ = nullptr;
    dpy_ = nullptr;
    return;
  }
  if (!g_lost) clip_.HandOver();
  clip_.Forget();
  DropImage();
  ime_.Close();
  if (gc_) XFreeGC(dpy_, gc_);
  if (win_) XDestroyWindow(dpy_, win_);
  if (ownCmap_) XFreeColormap(dpy_, cmap_);
  ownCmap_ = false;
  XCloseDisplay(dpy_);
  dpy_ = nullptr;
  if (epoll_ >= 0) close(epoll_);
  if (queued_ >= 0) close(queued_);
  epoll_ = queued_ = -1;
  win_ = 0;
  gc_ = nullptr;
  mapped_ = false;
}

bool X11Backend::PickVisual() {
  Visual* def = DefaultVisual(dpy_, screen_);
  int defDepth = DefaultDepth(dpy_, screen_);
  XVisualInfo vi{};
  if (def->c_class == TrueColor && (defDepth == 24 || defDepth == 32)) {
    visual_ = def;
    depth_ = defDepth;
    cmap_ = DefaultColormap(dpy_, screen_);
  } else if (XMatchVisualInfo(dpy_, screen_, 24, TrueColor, &vi) ||
             XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &vi)) {
    visual_ = vi.visual;
    depth_ = vi.depth;
    cmap_ = XCreateColormap(dpy_, RootWindow(dpy_, screen_), visual_, AllocNone);
    ownCmap_ = true;
  } else {
    return false;
  }
  rmask_ = visual_->red_mask;
  gmask_ = visual_->green_mask;
  bmask_ = visual_->blue_mask;
  plainMasks_ = rmask_ == 0xFF0000 && gmask_ == 0xFF00 && bmask_ == 0xFF;
  return true;
}

void X11Backend::InitAtoms() {
  const char* names[] = {"UTF8_STRING", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON", "_NET_WM_PID",
                         "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_ACTIVE_WINDOW",
                         "_NET_SUPPORTING_WM_CHECK", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"};
  Atom* out[] = {&aUtf8_, &aNetWmName_, &aNetWmIconName_, &aNetWmIcon_, &aNetWmPid_, &aWmProtocols_, &aWmDelete_,
                 &aNetWmPing_, &aNetActive_, &aNetCheck_, &aWindowType_, &aWindowTypeNormal_};
  constexpr int n = sizeof names / sizeof names[0];
  Atom atoms[n];
  XInternAtoms(dpy_, const_cast<char**>(names), n, False, atoms);
  for (int i = 0; i < n; ++i) *out[i] = atoms[i];
}

void X11Backend::InitInput() {
  Bool supported = False;
  detectableRepeat_ = XkbSetDetectableAutoRepeat(dpy_, True, &supported) && supported;

  ime_.Open(dpy_, win_, kWindowEvents);
}

void X11Backend::ApplyTitle() {
  if (!dpy_) return;
  std::string utf8 = Utf16ToUtf8(title_);
  XTextProperty tp{};
  char* list[] = {utf8.data()};
  // WM_NAME: STRING when Latin-1 is enough, else compound text; UTF-8 as a last resort.
  if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &tp) == Success) {
    XSetWMName(dpy_, win_, &tp);
    XSetWMIconName(dpy_, win_, &tp);
    XFree(tp.value);
  } else {
    XChangeProperty(dpy_, win_, XA_WM_NAME, aUtf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    XChangeProperty(dpy_, win_, XA_WM_ICON_NAME, aUtf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  }
  XChangeProperty(dpy_, win_, aNetWmName_, aUtf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  XChangeProperty(dpy_, win_, aNetWmIconName_, aUtf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  XFlush(dpy_);
}

void X11Backend::ApplyClass() {
  if (!dpy_) return;
  std::string cls = Utf16ToUtf8(class_);
  XClassHint ch{};
  char name[] = "quillet";
  ch.res_name = name;
  ch.res_class = cls.data();
  XSetClassHint(dpy_, win_, &ch);
  XFlush(dpy_);
}

void X11Backend::ApplyIcon() {
  if (!dpy_ || icons_.empty()) return;
  std::vector<unsigned long> all;
  for (auto& [w, data] : icons_) all.insert(all.end(), data.begin(), data.end());
  XChangeProperty(dpy_, win_, aNetWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(all.data()), int(all.size()));
  XFlush(dpy_);
}

void X11Backend::SetTitle(const std::u16string& title) {
  title_ = title;
  ApplyTitle();
}

void X11Backend::SetClassName(const std::u16string& cls) {
  if (cls.empty()) return;
  class_ = cls;
  ApplyClass();
}

void X11Backend::SetIcon(const uint32_t* argb, int width, int height) {
  if (!argb || width <= 0 || height <= 0 || width > 1024 || height > 1024) return;
  std::vector<unsigned long> data;
  data.reserve(size_t(width) * size_t(height) + 2);
  data.push_back(static_cast<unsigned long>(width));
  data.push_back(static_cast<unsigned long>(height));
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) data.push_back(argb[i]);
  icons_[width] = std::move(data);
  ApplyIcon();
}

void X11Backend::DropImage() {
  if (image_ && !shm_) {
    image_->data = nullptr;  // pixels_ owns the memory
    XDestroyImage(image_);
  }
  image_ = nullptr;
  shm_.reset();  // destroys its own image
  pixels_.clear();
}

void X11Backend::EnsureImage(int w, int h) {
  if (image_ && imgW_ == w && imgH_ == h) return;
  DropImage();
  imgW_ = w;
  imgH_ = h;
  if (w <= 0 || h <= 0) return;
  if (shmUsable_) {
    shm_ = x11::ShmImage::Create(dpy_, visual_, depth_, w, h);
    if (shm_) {
      image_ = shm_->image();
      return;
    }
    shmUsable_ = false;  // once refused (remote display), stay with plain images
  }
  pixels_.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
  image_ = XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0,
                        reinterpret_cast<char*>(pixels_.data()), unsigned(w), unsigned(h), 32, w * 4);
  if (image_) {
    // Our rows are host-order 32-bit words; Xlib swaps for a server of the other order.
    image_->byte_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
  }
}

void X11Backend::ConvertRows(const Frame& f, const Rect& r) {
  const uint32_t alpha = depth_ == 32 ? 0xFF000000u : 0;
  const int rs = MaskShift(rmask_), gs = MaskShift(gmask_), bs = MaskShift(bmask_);
  const int rb = MaskBits(rmask_), gb = MaskBits(gmask_), bb = MaskBits(bmask_);
  auto* base = reinterpret_cast<char*>(image_->data);
  for (int y = r.y0; y < r.y1; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(f.pixels) +
                                                        size_t(y) * size_t(f.stride));
    auto* dst = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(image_->bytes_per_line));
    if (plainMasks_) {
      for (int x = r.x0; x < r.x1; ++x) dst[x] = (src[x] & 0x00FFFFFFu) | alpha;
    } else {
      for (int x = r.x0; x < r.x1; ++x) {
        uint32_t p = src[x];
        uint32_t cr = (p >> 16) & 0xFF, cg = (p >> 8) & 0xFF, cb = p & 0xFF;
        dst[x] = ((cr >> (8 - std::min(rb, 8))) << rs) | ((cg >> (8 - std::min(gb, 8))) << gs) |
                 ((cb >> (8 - std::min(bb, 8))) << bs) | alpha;
      }
    }
  }
}

void X11Backend::PutRect(const Rect& r) {
  if (!image_ || r.empty()) return;
  if (shm_) {
    shm_->Put(win_, gc_, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  } else {
    XPutImage(dpy_, win_, gc_, image_, r.x0, r.y0, r.x0, r.y0, unsigned(r.x1 - r.x0),
              unsigned(r.y1 - r.y0));
  }
}

void X11Backend::Present(const Frame& frame, const RECT& dirty) {
  if (!dpy_ || !frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4)
    return;
  bool whole = !image_ || imgW_ != frame.width || imgH_ != frame.height;
  EnsureImage(frame.width, frame.height);
  if (!image_) return;
  if (shm_) shm_->WaitIdle();  // the server may still read the previous put from shared memory
  Rect r = whole ? Rect{0, 0, frame.width, frame.height}
                 : Clip(Rect{int(dirty.left), int(dirty.top), int(dirty.right), int(dirty.bottom)},
                        frame.width, frame.height);
  if (r.empty()) return;
  ConvertRows(frame, r);
  MapOnce();
  PutRect(r);
  ime_.Flush();
  XFlush(dpy_);
  NoteQueued();
}

void X11Backend::MapOnce() {
  if (mapped_) return;
  mapped_ = true;
  XMapWindow(dpy_, win_);
  // With no window manager a new window lands on top but the keyboard stays where another
  // instance put it: take it, as a manager would on map, so typing goes to the window in front.
  if (!ManagerRunning()) XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
}

// A window manager is running when the root names a check window that names itself.
bool X11Backend::ManagerRunning() {
  Atom type = 0;
  std::string bytes;
  if (!x11::ReadProperty(dpy_, root_, aNetCheck_, type, bytes) || type != XA_WINDOW || bytes.size() < sizeof(long))
    return false;
  Window check = Window(*reinterpret_cast<const unsigned long*>(bytes.data()));
  std::string again;  // a stale check window (its manager died) fails here quietly
  return x11::ReadProperty(dpy_, check, aNetCheck_, type, again) && again.size() >= sizeof(long) &&
         Window(*reinterpret_cast<const unsigned long*>(again.data())) == check;
}

void X11Backend::PaintExposed(const Rect& r) {
  if (r.empty()) return;
  Rect in = image_ ? Clip(r, imgW_, imgH_) : Rect{0, 0, 0, 0};
  if (!in.empty()) {
    if (shm_) shm_->WaitIdle();
    PutRect(in);
  }
  // Outside the last frame (the window grew before a new frame came): plain white.
  XSetForeground(dpy_, gc_, WhitePixel(dpy_, screen_) | (depth_ == 32 ? 0xFF000000ul : 0));
  auto fill = [&](int x0, int y0, int x1, int y1) {
    if (x0 < x1 && y0 < y1) XFillRectangle(dpy_, win_, gc_, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
  };
  if (in.empty()) {
    fill(r.x0, r.y0, r.x1, r.y1);
  } else {
    fill(r.x0, r.y0, r.x1, in.y0);
    fill(r.x0, in.y1, r.x1, r.y1);
    fill(r.x0, in.y0, in.x0, in.y1);
    fill(in.x1, in.y0, r.x1, in.y1);
  }
}

void X11Backend::Drain(const std::function<void(const InputEvent&)>& sink) {
  if (!dpy_) return;
  uint64_t count = 0;
  ssize_t r = read(queued_, &count, sizeof count);  // everything queued is handled below
  (void)r;
  while (XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      continue;
    }
    bool filtered = XFilterEvent(&ev, None);
    ImeEvents(sink);
    if (!filtered) Dispatch(ev, sink);
  }
  ime_.Flush();
  ImeEvents(sink);
  XFlush(dpy_);
}

void X11Backend::ImeEvents(const std::function<void(const InputEvent&)>& sink) {
  std::vector<InputEvent> events;
  ime_.TakeEvents(events);
  for (const InputEvent& e : events) sink(e);
}

void X11Backend::Dispatch(XEvent& ev, const std::function<void(const InputEvent&)>& sink) {
  if (clip_.HandleEvent(ev)) return;
  if (ev.xany.window != win_) return;
  InputEvent e;
  auto mods = [&](unsigned state) {
    e.shift = state & ShiftMask;
    e.ctrl = state & ControlMask;
    e.alt = state & Mod1Mask;
  };
  switch (ev.type) {
    case KeyPress:
    case KeyRelease:
      OnKey(ev.xkey, ev.type == KeyPress, sink);
      return;
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& b = ev.xbutton;
      NoteTime(b.time);
      e.x = b.x;
      e.y = b.y;
      e.timeMs = uint32_t(b.time);
      mods(b.state);
      bool press = ev.type == ButtonPress;
      if (b.button == Button1) {
        e.kind = press ? InputEvent::ButtonDown : InputEvent::ButtonUp;
      } else if (b.button == Button3 && press) {
        e.kind = InputEvent::RightDown;
      } else if ((b.button == Button4 || b.button == Button5) && press) {
        e.kind = InputEvent::Wheel;
        e.wheelDelta = b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
      } else {
        return;  // middle button, horizontal wheel (6/7) and other releases
      }
      sink(e);
      return;
    }
    case MotionNotify: {
      // Only the latest of a run of motions matters.
      if (XEventsQueued(dpy_, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(dpy_, &next);
        if (next.type == MotionNotify && next.xmotion.window == win_) return;
      }
      const XMotionEvent& m = ev.xmotion;
      NoteTime(m.time);
      e.kind = InputEvent::Motion;
      e.x = m.x;
      e.y = m.y;
      e.timeMs = uint32_t(m.time);
      mods(m.state);
      sink(e);
      return;
    }
    case Expose: {
      const XExposeEvent& x = ev.xexpose;
      PaintExposed(Rect{x.x, x.y, x.x + x.width, x.y + x.height});
      return;
    }
    case ConfigureNotify: {
      const XConfigureEvent& c = ev.xconfigure;
      if (c.width == width_ && c.height == height_) return;
      width_ = c.width;
      height_ = c.height;
      e.kind = InputEvent::Resize;
      e.width = width_;
      e.height = height_;
      sink(e);
      return;
    }
    case FocusIn:
    case FocusOut: {
      if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) return;
      ime_.Focus(ev.type == FocusIn);
      if (ev.type == FocusOut) downVk_.fill(0);  // their releases go elsewhere now
      e.kind = ev.type == FocusIn ? kFocusInEvent : kFocusOutEvent;
      sink(e);
      return;
    }
    case ClientMessage: {
      const XClientMessageEvent& c = ev.xclient;
      if (c.message_type != aWmProtocols_ || c.format != 32) return;
      Atom proto = Atom(c.data.l[0]);
      if (proto == aWmDelete_) {
        NoteTime(Time(c.data.l[1]));
        e.kind = InputEvent::Close;
        sink(e);
      } else if (proto == aNetWmPing_) {
        XEvent reply = ev;
        reply.xclient.window = root_;
        XSendEvent(dpy_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
      }
      return;
    }
    case PropertyNotify:
      NoteTime(ev.xproperty.time);
      return;
    default:
      return;
  }
}

void X11Backend::OnKey(XKeyEvent& k, bool press, const std::function<void(const InputEvent&)>& sink) {
  NoteTime(k.time);
  InputEvent e;
  e.timeMs = uint32_t(k.time);
  e.shift = k.state & ShiftMask;
  e.ctrl = k.state & ControlMask;
  e.alt = k.state & Mod1Mask;

  std::u16string looked;
  KeySym shifted = NoSymbol;
  if (press) {
    char small[64];
    std::vector<char> big;
    char* buf = small;
    int cap = int(sizeof small);
    int n = 0;
    if (XIC ic = ime_.ic()) {
      Status st = 0;
      n = Xutf8LookupString(ic, &k, buf, cap, &shifted, &st);
      if (st == XBufferOverflow) {
        big.resize(size_t(n) + 1);
        buf = big.data();
        cap = n + 1;
        n = Xutf8LookupString(ic, &k, buf, cap, &shifted, &st);
      }
      if (st == XLookupChars || st == XLookupBoth) looked = Utf8ToUtf16(buf, size_t(std::max(n, 0)));
    } else {
      n = XLookupString(&k, buf, cap, &shifted, nullptr);
      if (char32_t c = x11::KeysymToUnicode(shifted)) looked = ToUtf16(c);
    }
    // Text committed by the input method arrives on a key event with no key.
    if (k.keycode == 0) {
      if (!looked.empty()) {
        e.kind = InputEvent::Text;
        e.text = looked;
        sink(e);
      }
      return;
    }
  }
  if (k.keycode == 0) return;
  KeySym base = XLookupKeysym(&k, 0);
  KeySym withState = NoSymbol;
  unsigned int modsOut = 0;
  if (!XkbLookupKeySym(dpy_, KeyCode(k.keycode), k.state, &modsOut, &withState)) withState = shifted;
  unsigned kc = k.keycode & 0xFF;
  UINT vk = x11::VirtualKey(base, withState);
  // Keysyms without a Unicode number of their own (the euro sign, kana, legacy Cyrillic) still
  // type their text: as the packet key, and its release the same.
  if (!vk && press && !looked.empty()) vk = x11::kVkPacket;
  if (!vk && !press) vk = downVk_[kc];
  if (!vk) return;

  // The modifier keys themselves: report the state after the event, as GetKeyState would.
  if (vk == VK_SHIFT) e.shift = press;
  if (vk == VK_CONTROL) e.ctrl = press;
  if (vk == VK_MENU) e.alt = press;

  if (press) {
    e.kind = InputEvent::KeyDown;
    e.repeat = downVk_[kc] != 0;
    downVk_[kc] = vk;
    e.text = x11::PressText(vk, e.ctrl, e.alt, looked);
  } else {
    if (!detectableRepeat_ && XEventsQueued(dpy_, QueuedAfterReading) > 0) {
      // Without detectable auto-repeat a repeat is a release and a press at the same time.
      XEvent next;
      XPeekEvent(dpy_, &next);
      if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time) return;
    }
    e.kind = InputEvent::KeyUp;
    downVk_[kc] = 0;
  }
  e.vk = vk;
  sink(e);
}

void X11Backend::Raise() {
  if (!dpy_) return;
  if (!mapped_) {
    mapped_ = true;
    XMapRaised(dpy_, win_);
  }
  if (ManagerRunning()) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win_;
    ev.xclient.message_type = aNetActive_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // source: a pager (another instance asked on the user's behalf)
    ev.xclient.data.l[1] = long(lastTime_);
    ev.xclient.data.l[2] = 0;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XRaiseWindow(dpy_, win_);
  } else {
    XRaiseWindow(dpy_, win_);
    XWindowAttributes wa{};
    if (XGetWindowAttributes(dpy_, win_, &wa) && wa.map_state == IsViewable)
      XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
  }
  XFlush(dpy_);
  NoteQueued();
}

// ---- clipboard ----

void X11Backend::SetClipboardText(std::u16string_view text) {
  clip_.Set(text);
  NoteQueued();
}

bool X11Backend::GetClipboardText(std::u16string& text) {
  bool ok = clip_.Get(text);
  NoteQueued();  // the transfer may have read input into Xlib's queue
  return ok;
}

bool X11Backend::HasClipboardText() {
  bool has = clip_.Has();
  NoteQueued();
  return has;
}

void X11Backend::ClearClipboard() {
  clip_.Clear();
  NoteQueued();
}

}  // namespace

std::unique_ptr<Backend> MakeX11() { return std::make_unique<X11Backend>(); }

}  // namespace plat::display
