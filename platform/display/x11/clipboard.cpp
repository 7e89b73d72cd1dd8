// The CLIPBOARD selection of the screen's window: the text we own, offered as UTF-8, Latin-1
// and the usual meta targets (large texts in INCR chunks), and the text fetched from other
// owners.
#include "display/x11/clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "display/x11/keymap.h"

namespace plat::display::x11 {
namespace {

constexpr int kClipboardWaitMs = 2000;  // hand-over to a clipboard manager at exit
// A paste waits this long for the owner's next step (its answer, each INCR chunk): a busy owner
// (one still copying a large text) answers late but does answer. An owner that is gone ends the
// wait at once; only one that is alive and silent this long costs the whole bound.
constexpr int kClipboardIdleMs = 8000;
constexpr int kOwnerCheckMs = 200;

}  // namespace

void Clipboard::Open(Display* dpy, Window win, const Time* lastTime) {
  dpy_ = dpy;
  win_ = win;
  lastTime_ = lastTime;
  const char* names[] = {"UTF8_STRING", "TARGETS",  "CLIPBOARD",         "INCR",
                         "TEXT",        "TIMESTAMP", "MULTIPLE",          "QUILLET_SELECTION",
                         "text/plain;charset=utf-8"};
  Atom* out[] = {&aUtf8_, &aTargets_, &aClipboard_, &aIncr_, &aText_, &aTimestamp_, &aMultiple_, &aSelProp_,
                 &aTextPlainUtf8_};
  constexpr int n = sizeof names / sizeof names[0];
  Atom atoms[n];
  XInternAtoms(dpy_, const_cast<char**>(names), n, False, atoms);
  for (int i = 0; i < n; ++i) *out[i] = atoms[i];
  // A quarter of the largest request, in bytes (XMaxRequestSize counts 4-byte units).
  chunk_ = std::max<size_t>(4096, size_t(XMaxRequestSize(dpy_)));
}

void Clipboard::Forget() {
  dpy_ = nullptr;
  win_ = 0;
  owned_ = false;
  clipText_.clear();
  clipUtf8_.reset();
  incr_.clear();
}

void Clipboard::Set(std::u16string_view text) {
  if (!dpy_) return;
  clipText_.assign(text);
  clipUtf8_ = std::make_shared<const std::string>(Utf16ToUtf8(clipText_));
  XSetSelectionOwner(dpy_, aClipboard_, win_, *lastTime_);
  if (XGetSelectionOwner(dpy_, aClipboard_) != win_) {
    // Our last event is older than the current owner's claim (a copy asked from outside).
    XSetSelectionOwner(dpy_, aClipboard_, win_, CurrentTime);
  }
  owned_ = XGetSelectionOwner(dpy_, aClipboard_) == win_;
  XFlush(dpy_);
}

void Clipboard::Clear() {
  if (!dpy_) return;
  // Whoever owns it (we or another program) gives it up: the clipboard is empty everywhere.
  XSetSelectionOwner(dpy_, aClipboard_, None, CurrentTime);
  owned_ = false;
  clipUtf8_.reset();
  clipText_.clear();
  XSync(dpy_, False);  // done when this returns, as a claim is
}

bool Clipboard::HandleEvent(XEvent& ev) {
  switch (ev.type) {
    case SelectionRequest:
      ServeRequest(ev.xselectionrequest);
      return true;
    case SelectionClear:
      if (ev.xselectionclear.selection == aClipboard_ && ev.xselectionclear.window == win_) {
        owned_ = false;
        clipUtf8_.reset();
        clipText_.clear();
      }
      return true;
    case DestroyNotify:
      if (ev.xdestroywindow.window != win_) {  // a requestor gone in the middle of a transfer
        Window gone = ev.xdestroywindow.window;
        std::erase_if(incr_, [&](const Incr& i) { return i.requestor == gone; });
        return true;
      }
      return false;
    case PropertyNotify:
      if (ev.xproperty.window != win_) {
        if (ev.xproperty.state == PropertyDelete) ContinueIncr(ev.xproperty.window, ev.xproperty.atom);
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool Clipboard::ConvertTo(Window requestor, Atom target, Atom prop) {
  if (target == aTargets_) {
    Atom targets[] = {aTargets_, aTimestamp_, aMultiple_, aUtf8_, aTextPlainUtf8_, XA_STRING, aText_};
    XChangeProperty(dpy_, requestor, prop, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), int(sizeof targets / sizeof targets[0]));
  } else if (target == aTimestamp_) {
    long t = long(*lastTime_);
    XChangeProperty(dpy_, requestor, prop, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t),
                    1);
  } else if (target == aUtf8_ || target == aText_ || target == aTextPlainUtf8_) {
    SendData(requestor, prop, target == aText_ ? aUtf8_ : target, clipUtf8_);
  } else if (target == XA_STRING) {
    SendData(requestor, prop, XA_STRING, std::make_shared<const std::string>(Utf16ToLatin1(clipText_)));
  } else {
    return false;
  }
  return true;
}

void Clipboard::ServeRequest(const XSelectionRequestEvent& r) {
  XEvent reply{};
  XSelectionEvent& n = reply.xselection;
  n.type = SelectionNotify;
  n.display = dpy_;
  n.requestor = r.requestor;
  n.selection = r.selection;
  n.target = r.target;
  n.property = None;
  n.time = r.time;
  Atom prop = r.property != None ? r.property : r.target;  // obsolete clients name no property
  if (owned_ && clipUtf8_ && r.selection == aClipboard_ && r.owner == win_) {
    if (r.target == aMultiple_ && r.property != None) {
      // Pairs of (target, property); a pair we cannot convert gets its property set to None.
      Atom type = None;
      std::string pairs;
      if (ReadProperty(dpy_, r.requestor, r.property, type, pairs) && pairs.size() >= 2 * sizeof(long)) {
        std::vector<long> v(pairs.size() / sizeof(long));
        memcpy(v.data(), pairs.data(), v.size() * sizeof(long));
        for (size_t i = 0; i + 1 < v.size(); i += 2)
          if (Atom(v[i]) == aMultiple_ || !ConvertTo(r.requestor, Atom(v[i]), Atom(v[i + 1]))) v[i + 1] = None;
        XChangeProperty(dpy_, r.requestor, r.property, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(v.data()), int(v.size()));
        n.property = r.property;
      }
    } else if (ConvertTo(r.requestor, r.target, prop)) {
      n.property = prop;
    }
  }
  XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
  XFlush(dpy_);
}

void Clipboard::HandOver() {
  // A clipboard manager keeps what we own after we are gone; without one the text leaves with us.
  if (!owned_ || !clipUtf8_ || XGetSelectionOwner(dpy_, aClipboard_) != win_) return;
  Atom manager = XInternAtom(dpy_, "CLIPBOARD_MANAGER", False);
  Atom save = XInternAtom(dpy_, "SAVE_TARGETS", False);
  if (XGetSelectionOwner(dpy_, manager) == None) return;
  Atom keep[] = {aUtf8_, XA_STRING};
  XChangeProperty(dpy_, win_, aSelProp_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(keep), 2);
  XConvertSelection(dpy_, manager, save, aSelProp_, win_, CurrentTime);
  XFlush(dpy_);
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
  struct Ctx {
    Window win;
    Atom manager;
  } ctx{win_, manager};
  auto pred = [](Display*, XEvent* ev, XPointer arg) -> Bool {
    auto* c = reinterpret_cast<Ctx*>(arg);
    switch (ev->type) {
      case SelectionNotify: return ev->xselection.requestor == c->win && ev->xselection.selection == c->manager;
      case SelectionRequest:
      case SelectionClear:
      case DestroyNotify: return True;
      case PropertyNotify: return ev->xproperty.window != c->win;
      default: return False;
    }
  };
  for (;;) {
    XEvent ev;
    while (XCheckIfEvent(dpy_, &ev, pred, reinterpret_cast<XPointer>(&ctx))) {
      if (ev.type == SelectionNotify) return;  // saved, or refused: either way we are done
      HandleEvent(ev);
    }
    // Transfers still running in chunks are part of the hand-over.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, int(left));
  }
}

void Clipboard::SendData(Window requestor, Atom property, Atom type,
                          std::shared_ptr<const std::string> data) {
  if (data->size() <= chunk_) {
    XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
    return;
  }
  // A new request on the same property replaces an unfinished one.
  std::erase_if(incr_, [&](const Incr& i) { return i.requestor == requestor && i.property == property; });
  XSelectInput(dpy_, requestor, PropertyChangeMask | StructureNotifyMask);
  long size = long(data->size());
  XChangeProperty(dpy_, requestor, property, aIncr_, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  incr_.push_back(Incr{requestor, property, type, std::move(data), 0});
}

void Clipboard::ContinueIncr(Window requestor, Atom property) {
  auto it = std::find_if(incr_.begin(), incr_.end(),
                         [&](const Incr& i) { return i.requestor == requestor && i.property == property; });
  if (it == incr_.end()) return;
  size_t left = it->data->size() - it->offset;
  size_t len = std::min(left, chunk_);
  XChangeProperty(dpy_, requestor, property, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), int(len));
  it->offset += len;
  if (len == 0) {  // the empty chunk just written ends the transfer
    bool others = std::count_if(incr_.begin(), incr_.end(),
                                [&](const Incr& i) { return i.requestor == requestor; }) > 1;
    incr_.erase(it);
    if (!others) XSelectInput(dpy_, requestor, NoEventMask);
  }
  XFlush(dpy_);
}

// ---- requestor side ----

bool ReadProperty(Display* dpy, Window w, Atom prop, Atom& type, std::string& bytes) {
  bytes.clear();
  type = None;
  int format = 0;
  unsigned long nitems = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format, &nitems,
                         &after, &data) != Success) {
    return false;
  }
  if (data) {
    size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : format == 32 ? sizeof(long) : 0;
    bytes.assign(reinterpret_cast<const char*>(data), nitems * unit);
    XFree(data);
  }
  return type != None;
}

// STRING is Latin-1; UTF8_STRING, TEXT and the MIME names are taken as UTF-8.
std::u16string Clipboard::Decode(Atom type, const std::string& bytes) {
  if (type == XA_STRING) return Latin1ToUtf16(bytes.data(), bytes.size());
  return Utf8ToUtf16(bytes.data(), bytes.size());
}

Clipboard::Fetch Clipboard::FetchRaw(Atom target, Atom& outType, std::string& out) {
  using Clock = std::chrono::steady_clock;
  Window owner = XGetSelectionOwner(dpy_, aClipboard_);
  if (owner == None) return Fetch::Failed;
  XDeleteProperty(dpy_, win_, aSelProp_);
  XConvertSelection(dpy_, aClipboard_, target, aSelProp_, win_, CurrentTime);
  XFlush(dpy_);
  auto progress = [] { return Clock::now() + std::chrono::milliseconds(kClipboardIdleMs); };
  auto deadline = progress();
  bool incr = false;
  std::string collected;
  Atom incrType = None;
  struct Ctx {
    Window win;
    Atom prop;
  } ctx{win_, aSelProp_};
  // Only what the transfer needs is taken from the queue; input waits for the next Drain.
  auto pred = [](Display*, XEvent* ev, XPointer arg) -> Bool {
    auto* c = reinterpret_cast<Ctx*>(arg);
    switch (ev->type) {
      case SelectionNotify: return ev->xselection.requestor == c->win;
      case SelectionRequest:
      case SelectionClear: return True;
      case PropertyNotify:
        // Our own deletes (asking for the next chunk) are taken too, so the queue stays short.
        return ev->xproperty.window != c->win || ev->xproperty.atom == c->prop;
      default: return False;
    }
  };
  for (;;) {
    XEvent ev;
    while (XCheckIfEvent(dpy_, &ev, pred, reinterpret_cast<XPointer>(&ctx))) {
      if (ev.type == SelectionNotify) {
        if (incr) continue;  // a stale answer to an earlier request
        if (ev.xselection.property == None) return Fetch::Refused;
        Atom type = None;
        std::string bytes;
        ReadProperty(dpy_, win_, aSelProp_, type, bytes);
        XDeleteProperty(dpy_, win_, aSelProp_);  // for INCR this asks for the first chunk
        XFlush(dpy_);
        if (type == aIncr_) {
          incr = true;
          deadline = progress();
          continue;
        }
        if (type == None) return Fetch::Failed;
        outType = type;
        out = std::move(bytes);
        return Fetch::Ok;
      }
      if (ev.type == PropertyNotify && ev.xproperty.window == win_) {
        if (!incr || ev.xproperty.state != PropertyNewValue) continue;
        Atom type = None;
        std::string bytes;
        ReadProperty(dpy_, win_, aSelProp_, type, bytes);
        XDeleteProperty(dpy_, win_, aSelProp_);
        XFlush(dpy_);
        if (type == None) continue;
        if (bytes.empty()) {
          outType = incrType;
          out = std::move(collected);
          return Fetch::Ok;
        }
        incrType = type;
        collected += bytes;
        deadline = progress();
        continue;
      }
      HandleEvent(ev);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Fetch::Failed;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    if (poll(&p, 1, int(std::min<long long>(left, kOwnerCheckMs))) == 0) {
      // Quiet: is anyone still there to answer? Before the answer the selection must still be
      // the owner's; during INCR the owner keeps sending after it lost the selection, but its
      // window must live.
      XWindowAttributes wa{};
      if (!incr && XGetSelectionOwner(dpy_, aClipboard_) != owner) return Fetch::Failed;
      if (incr && !XGetWindowAttributes(dpy_, owner, &wa)) return Fetch::Failed;
    }
  }
}

Clipboard::Fetch Clipboard::FetchSelection(Atom target, std::u16string& out) {
  Atom type = None;
  std::string bytes;
  Fetch f = FetchRaw(target, type, bytes);
  if (f == Fetch::Ok) out = Decode(type, bytes);
  return f;
}

bool Clipboard::Get(std::u16string& text) {
  if (!dpy_) return false;
  Window owner = XGetSelectionOwner(dpy_, aClipboard_);
  if (owner == win_ && owned_) {
    text = clipText_;
    return true;
  }
  if (owner == None) return false;
  std::u16string out;
  Fetch f = FetchSelection(aUtf8_, out);
  if (f == Fetch::Refused) f = FetchSelection(XA_STRING, out);  // owners that speak only Latin-1
  if (f != Fetch::Ok) return false;
  text = std::move(out);
  return true;
}

bool Clipboard::Has() {
  if (!dpy_) return false;
  Window owner = XGetSelectionOwner(dpy_, aClipboard_);
  if (owner == win_ && owned_) return true;
  if (owner == None) return false;
  Atom type = None;
  std::string bytes;
  Fetch f = FetchRaw(aTargets_, type, bytes);
  if (f == Fetch::Refused) return true;  // an owner that cannot list its targets: a paste will tell
  if (f != Fetch::Ok || type != XA_ATOM) return false;
  // 32-bit items arrive as longs.
  for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
    long a = 0;
    memcpy(&a, bytes.data() + i, sizeof a);
    if (Atom(a) == aUtf8_ || Atom(a) == XA_STRING || Atom(a) == aText_ || Atom(a) == aTextPlainUtf8_) return true;
  }
  return false;
}

}  // namespace plat::display::x11
