/*
 * Connects one X11 window to an input method and turns the method's callbacks into queued
 * composition events. Opening tries the user's server first and falls back to Xlib's local method,
 * with a watch that retries when a server appears. The preedit callbacks run inside Xlib, so they
 * change the stored text and queue events, which the caller collects with TakeEvents. Server loss
 * and spot moves are just marked and acted on in Flush, so Flush must run regularly.
 */
#include "display/x11/xim.h"

#include <X11/Xutil.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <imm.h>

#include "kernel/settings.h"

namespace plat::display::x11 {
namespace {

// The input method speaks the user's locale even when the program itself runs in "C"; Xlib
// picks the locale of an IM, a font set or a watch from the current one, so each of those
// calls runs in the user's and ours comes back afterwards.
class UserLocale {
 public:
  // The name is copied into saved_ because a later setlocale may overwrite the string returned
  // here. A program already in some other locale is left alone. A switch that fails, or that Xlib
  // cannot support, is undone at once and changed_ stays false, so the destructor does nothing.
  UserLocale() {
    const char* now = setlocale(LC_CTYPE, nullptr);
    saved_ = now ? now : "C";
    if (saved_ == "C" || saved_ == "POSIX") {
      if (setlocale(LC_CTYPE, "") && XSupportsLocale()) changed_ = true;
      else setlocale(LC_CTYPE, saved_.c_str());
    }
  }
  ~UserLocale() {
    if (changed_) setlocale(LC_CTYPE, saved_.c_str());
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

 private:
  std::string saved_;
  bool changed_ = false;
};

// Higher is better; 0 makes ChooseStyle skip the style.
int PreeditRank(unsigned long s) {
  if (s & XIMPreeditCallbacks) return 4;
  if (s & XIMPreeditPosition) return 3;
  if (s & XIMPreeditNothing) return 2;
  if (s & XIMPreeditNone) return 1;
  return 0;  // an area of the window's own: not offered
}
// A 0 here rules the style out in ChooseStyle even when its preedit part fits.
int StatusRank(unsigned long s) {
  if (s & (XIMStatusNothing | XIMStatusNone)) return 2;
  if (s & XIMStatusCallbacks) return 1;  // accepted, shown nowhere
  return 0;
}

// Text of an XIMText in code points (the multibyte form is in the IM's locale).
std::u32string Decode(const XIMText* t) {
  std::u32string out;
  if (!t || t->length == 0) return out;
  if (t->encoding_is_wchar) {
    if (!t->string.wide_char) return out;
    for (unsigned i = 0; i < t->length && t->string.wide_char[i]; ++i) out.push_back(char32_t(t->string.wide_char[i]));
    return out;
  }
  const char* s = t->string.multi_byte;
  if (!s) return out;
  UserLocale locale;
  std::mbstate_t st{};
  // The length field counts characters, not bytes, so this loop is bounded by the string's
  // terminator instead.
  size_t left = strlen(s);
  while (left > 0) {
    wchar_t w = 0;
    size_t n = mbrtowc(&w, s, left, &st);
    if (n == 0) break;
    // A bad or cut-off sequence yields one U+FFFD and skips one byte. The conversion state is
    // unspecified after an error, so it is reset before decoding resumes.
    if (n == size_t(-1) || n == size_t(-2)) {
      out.push_back(0xFFFD);
      st = std::mbstate_t{};
      n = 1;
    } else {
      out.push_back(char32_t(w));
    }
    s += n;
    left -= n;
  }
  return out;
}

uint8_t AttrOf(XIMFeedback f) {
  if (f & (XIMReverse | XIMHighlight)) return ATTR_TARGET_CONVERTED;
  return ATTR_INPUT;
}

}  // namespace

// The preedit rank is multiplied by 4 and the status rank is at most 2, so status just breaks ties
// between equal preedit ranks. Callbacks with no status scores 4 * 4 + 2 = 18, position with
// status callbacks 3 * 4 + 1 = 13. With want "position" the cap is 3, so the first is skipped and
// the second wins. A null, empty or unknown want leaves the cap at 4; equal scores keep the
// earlier offer.
unsigned long ChooseStyle(const unsigned long* offered, int count, const char* want) {
  int cap = 4;
  if (want && *want) {
    if (!strcmp(want, "position")) cap = 3;
    else if (!strcmp(want, "nothing") || !strcmp(want, "root")) cap = 2;
  }
  unsigned long best = 0;
  int bestRank = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long s = offered[i];
    int p = PreeditRank(s), st = StatusRank(s);
    if (!p || !st || p > cap) continue;
    int rank = p * 4 + st;
    if (rank > bestRank) best = s, bestRank = rank;
  }
  return best;
}

// Close releases what an earlier Open left. The watch is set even if the local method fails too,
// so a server that starts later can still be picked up.
void InputMethod::Open(Display* dpy, Window win, long baseEvents) {
  Close();
  dpy_ = dpy;
  win_ = win;
  baseEvents_ = baseEvents;
  if (!Connect(true)) {
    Connect(false);
    Watch();
  }
}

// A null dpy_ means nothing is open, so a repeated call returns at once.
void InputMethod::Close() {
  if (!dpy_) return;
  if (watching_) {
    UserLocale locale;
    // Xlib finds the watch by these arguments and the locale, so both must match the registration
    // in Watch.
    XUnregisterIMInstantiateCallback(dpy_, nullptr, nullptr, nullptr, OnInstantiate, reinterpret_cast<XPointer>(this));
    watching_ = false;
  }
  // The context goes before the font set it may be using.
  DropContext();
  if (fontSet_) XFreeFontSet(dpy_, fontSet_);
  fontSet_ = nullptr;
  dpy_ = nullptr;
}

// The context is destroyed before the method it belongs to. The font set and the watch are kept,
// as Connect calls this between two connections.
void InputMethod::DropContext() {
  if (ic_) XDestroyIC(ic_);
  if (im_) XCloseIM(im_);
  ic_ = nullptr;
  im_ = nullptr;
  server_ = false;
  style_ = 0;
}

// The new method is opened before the old one is dropped, so a failed XOpenIM leaves an existing
// local context working. A failure in CreateContext comes after the drop and leaves neither.
bool InputMethod::Connect(bool server) {
  UserLocale locale;
  // An empty string makes Xlib take the server's name from the XMODIFIERS variable; "@im=none"
  // selects the built-in method.
  XSetLocaleModifiers(server ? "" : "@im=none");
  XIM im = XOpenIM(dpy_, nullptr, nullptr, nullptr);
  if (!im) return false;
  DropContext();
  im_ = im;
  server_ = server;
  if (!CreateContext()) {
    DropContext();
    return false;
  }
  if (server) {
    XIMCallback gone{reinterpret_cast<XPointer>(this), OnDestroy};
    XSetIMValues(im_, XNDestroyCallback, &gone, nullptr);
  }
  SelectFilter();
  // A new context knows nothing of earlier focus changes, so the remembered state is applied
  // again.
  if (focused_) XSetICFocus(ic_);
  spotDirty_ = true;
  ApplySpot();
  return true;
}

// On failure im_ stays open and Connect drops it.
bool InputMethod::CreateContext() {
  XIMStyles* styles = nullptr;
  // XGetIMValues returns null on success, otherwise the name of the first argument it could not
  // obtain.
  if (XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) || !styles) return false;
  style_ = ChooseStyle(styles->supported_styles, styles->count_styles, settings::PreeditStyle().c_str());
  XFree(styles);
  if (!style_) return false;
  XVaNestedList preedit = nullptr, status = nullptr;
  XICCallback start{reinterpret_cast<XPointer>(this), OnPreeditStart};
  XICCallback done{reinterpret_cast<XPointer>(this), OnPreeditDone};
  XICCallback draw{reinterpret_cast<XPointer>(this), OnPreeditDraw};
  XICCallback caret{reinterpret_cast<XPointer>(this), OnPreeditCaret};
  XICCallback quiet{nullptr, [](XIC, XPointer, XPointer) -> Bool { return 0; }};
  // A provisional position at the row's bottom edge; Connect marks the spot dirty so that
  // ApplySpot replaces it with a baseline.
  XPoint spot{short(spot_.x), short(spot_.y + spot_.height)};
  if (style_ & XIMPreeditCallbacks) {
    preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                  XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
  } else if (style_ & XIMPreeditPosition) {
    XFontSet fs = FontSetFor(spot_.fontPx > 0 ? spot_.fontPx : 16);
    if (fs)
      preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, fs, nullptr);
    else
      preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  }
  if (style_ & XIMStatusCallbacks)
    status = XVaCreateNestedList(0, XNStatusStartCallback, &quiet, XNStatusDoneCallback, &quiet,
                                 XNStatusDrawCallback, &quiet, nullptr);
  if (preedit && status)
    ic_ = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, win_, XNFocusWindow, win_, XNPreeditAttributes,
                    preedit, XNStatusAttributes, status, nullptr);
  else if (preedit)
    ic_ = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, win_, XNFocusWindow, win_, XNPreeditAttributes,
                    preedit, nullptr);
  else if (status)
    ic_ = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, win_, XNFocusWindow, win_, XNStatusAttributes,
                    status, nullptr);
  else
    ic_ = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, win_, XNFocusWindow, win_, nullptr);
  if (preedit) XFree(preedit);
  if (status) XFree(status);
  return ic_ != nullptr;
}

// XSelectInput replaces this client's whole mask for the window, so the base events must be sent
// along with the filter's.
void InputMethod::SelectFilter() {
  unsigned long filter = 0;
  if (ic_) XGetICValues(ic_, XNFilterEvents, &filter, nullptr);
  XSelectInput(dpy_, win_, baseEvents_ | long(filter));
}

void InputMethod::Watch() {
  if (watching_) return;
  UserLocale locale;
  XSetLocaleModifiers("");
  watching_ = XRegisterIMInstantiateCallback(dpy_, nullptr, nullptr, nullptr, OnInstantiate,
                                             reinterpret_cast<XPointer>(this));
}

void InputMethod::OnInstantiate(Display*, XPointer self, XPointer) {
  auto* m = reinterpret_cast<InputMethod*>(self);
  if (m->server_) return;
  // Connect(true) may fail early and keep the local context, or late and lose it; the local method
  // is reopened when no context is left.
  if (!m->Connect(true) && !m->ic_) m->Connect(false);
  // Unwatched at the next Flush: this runs inside Xlib's walk over its watches.
}

void InputMethod::OnDestroy(XIM, XPointer self, XPointer) {
  // The server is gone and took its contexts with it: not one call may touch them now.
  auto* m = reinterpret_cast<InputMethod*>(self);
  // With the pointers null, the DropContext in the next Connect has nothing to destroy.
  m->ic_ = nullptr;
  m->im_ = nullptr;
  m->server_ = false;
  m->style_ = 0;
  m->lost_ = true;
  // The lost server can no longer report the end of a composition, so it is ended here.
  if (m->composing_ || !m->preedit_.empty()) {
    m->preedit_.clear();
    m->attrs_.clear();
    m->caret_ = 0;
    m->composing_ = false;
    m->Emit(InputEvent::CompositionEnd);
  }
}

void InputMethod::Flush() {
  if (!dpy_) return;
  // The reconnect waits until here because OnDestroy runs while Xlib is still tearing the old
  // method down.
  if (lost_) {
    lost_ = false;
    if (!Connect(true)) {
      Connect(false);
      Watch();
    }
  }
  if (server_ && watching_) {
    UserLocale locale;
    XUnregisterIMInstantiateCallback(dpy_, nullptr, nullptr, nullptr, OnInstantiate, reinterpret_cast<XPointer>(this));
    watching_ = false;
  }
  ApplySpot();
}

// The state is stored even without a context, for Connect to apply later.
void InputMethod::Focus(bool in) {
  focused_ = in;
  if (!ic_) return;
  if (in) XSetICFocus(ic_);
  else XUnsetICFocus(ic_);
}

// Several moves between two flushes cost one update, and an unchanged spot costs none.
void InputMethod::SetSpot(const ImeSpot& spot) {
  if (spot == spot_) return;
  spot_ = spot;
  spotDirty_ = true;
}

// Keeps one set and rebuilds it when the size changes. If creation fails, the previous set is
// returned, which may be null or of another size.
XFontSet InputMethod::FontSetFor(int px) {
  if (fontSet_ && fontSetPx_ == px) return fontSet_;
  UserLocale locale;
  // The nearest size the server has, any face: the server needs glyphs for every charset of
  // the locale more than it needs our face.
  std::string pattern = "-*-*-medium-r-normal--" + std::to_string(px) +
                        "-*-*-*-*-*-*-*,-*-*-medium-r-normal--*-*-*-*-*-*-*-*,-*-*-*-*-*--*-*-*-*-*-*-*-*";
  char** missing = nullptr;
  int nmissing = 0;
  char* def = nullptr;
  XFontSet fs = XCreateFontSet(dpy_, pattern.c_str(), &missing, &nmissing, &def);
  // The missing-charset list is ours to free; def belongs to the font set.
  if (missing) XFreeStringList(missing);
  if (!fs) return fontSet_;
  if (fontSet_) XFreeFontSet(dpy_, fontSet_);
  fontSet_ = fs;
  fontSetPx_ = px;
  return fontSet_;
}

void InputMethod::ApplySpot() {
  // Without a context the spot stays dirty, so it is sent once there is one.
  if (!spotDirty_ || !ic_) return;
  spotDirty_ = false;
  if (!(style_ & XIMPreeditPosition)) return;
  XFontSet fs = FontSetFor(spot_.fontPx > 0 ? spot_.fontPx : 16);
  int ascent = spot_.height * 4 / 5, descent = spot_.height - ascent;
  if (fs) {
    XFontSetExtents* ext = XExtentsOfFontSet(fs);
    // The extent's y is negative above the baseline: y = -12 and height 16 give ascent 12 and
    // descent 4. In a row 20 high the baseline is then (20 + 12 - 4) / 2 = 14 below its top, and
    // the text covers 2 to 18.
    ascent = -ext->max_logical_extent.y;
    descent = ext->max_logical_extent.height - ascent;
  }
  // XNSpotLocation is the baseline of the first character: the font set's text centred on
  // the caret's row.
  XPoint spot{short(spot_.x), short(spot_.y + (spot_.height + ascent - descent) / 2)};
  XVaNestedList list = fs ? XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, fs, nullptr)
                          : XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(ic_, XNPreeditAttributes, list, nullptr);
  XFree(list);
}

// Converts code points to UTF-16, so caret and attributes are recounted in units. U+1F600 becomes
// D83D DE00: its attribute is appended twice, and a caret at index 1 behind it becomes 2.
void InputMethod::Emit(InputEvent::Kind kind) {
  InputEvent e;
  e.kind = kind;
  if (kind == InputEvent::Composition) {
    for (size_t i = 0; i < preedit_.size(); ++i) {
      if (i == caret_) e.compCaret = e.text.size();
      char32_t c = preedit_[i];
      size_t before = e.text.size();
      if (c < 0x10000) {
        e.text.push_back(char16_t(c));
      } else {
        c -= 0x10000;
        e.text.push_back(char16_t(0xD800 + (c >> 10)));
        e.text.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      }
      uint8_t a = i < attrs_.size() ? attrs_[i] : ATTR_INPUT;
      e.compAttr.append(e.text.size() - before, a);
    }
    // The loop does not reach a caret behind the last character.
    if (caret_ >= preedit_.size()) e.compCaret = e.text.size();
  }
  events_.push_back(std::move(e));
}

void InputMethod::TakeEvents(std::vector<InputEvent>& out) {
  for (auto& e : events_) out.push_back(std::move(e));
  events_.clear();
}

Bool InputMethod::OnPreeditStart(XIC, XPointer self, XPointer) {
  auto* m = reinterpret_cast<InputMethod*>(self);
  m->preedit_.clear();
  m->attrs_.clear();
  m->caret_ = 0;
  m->composing_ = true;
  m->Emit(InputEvent::CompositionStart);
  return -1;  // no limit on its length (Xlib passes the int on)
}

Bool InputMethod::OnPreeditDone(XIC, XPointer self, XPointer) {
  auto* m = reinterpret_cast<InputMethod*>(self);
  m->preedit_.clear();
  m->attrs_.clear();
  m->caret_ = 0;
  m->composing_ = false;
  m->Emit(InputEvent::CompositionEnd);
  return 0;
}

// Replaces len characters at first with the new text: "abc" with first 1, length 1 and "XY"
// becomes "aXYc". Null text makes it a plain deletion.
Bool InputMethod::OnPreeditDraw(XIC, XPointer self, XPointer data) {
  auto* m = reinterpret_cast<InputMethod*>(self);
  auto* d = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(data);
  if (!d) return 0;
  // The server's range is clamped to the current text, so the replace and erase below stay within
  // bounds.
  size_t first = std::min(size_t(std::max(d->chg_first, 0)), m->preedit_.size());
  size_t len = std::min(size_t(std::max(d->chg_length, 0)), m->preedit_.size() - first);
  const XIMText* t = d->text;
  bool onlyLooks = t && t->length > 0 && !(t->encoding_is_wchar ? (void*)t->string.wide_char : (void*)t->string.multi_byte);
  m->attrs_.resize(m->preedit_.size(), ATTR_INPUT);
  if (onlyLooks) {
    // Only the feedback of [first, first + length) changed.
    for (unsigned i = 0; i < t->length && first + i < m->attrs_.size(); ++i)
      m->attrs_[first + i] = t->feedback ? AttrOf(t->feedback[i]) : ATTR_INPUT;
  } else {
    std::u32string ins = Decode(t);
    std::vector<uint8_t> looks(ins.size(), ATTR_INPUT);
    if (t && t->feedback)
      for (size_t i = 0; i < ins.size() && i < t->length; ++i) looks[i] = AttrOf(t->feedback[i]);
    // Text and attributes get the same edit, which keeps one attribute per code point.
    m->preedit_.replace(first, len, ins);
    m->attrs_.erase(m->attrs_.begin() + long(first), m->attrs_.begin() + long(first + len));
    m->attrs_.insert(m->attrs_.begin() + long(first), looks.begin(), looks.end());
  }
  m->caret_ = std::min(size_t(std::max(d->caret, 0)), m->preedit_.size());
  if (!m->composing_ && !m->preedit_.empty()) {
    m->composing_ = true;  // a server that draws without saying it starts
    m->Emit(InputEvent::CompositionStart);
  }
  m->Emit(InputEvent::Composition);
  return 0;
}

// Unlisted directions leave the caret where it is; the position written back tells the server
// where it ended up.
Bool InputMethod::OnPreeditCaret(XIC, XPointer self, XPointer data) {
  auto* m = reinterpret_cast<InputMethod*>(self);
  auto* c = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(data);
  if (!c) return 0;
  size_t n = m->preedit_.size();
  switch (c->direction) {
    case XIMForwardChar: m->caret_ = std::min(n, m->caret_ + 1); break;
    case XIMBackwardChar: m->caret_ = m->caret_ ? m->caret_ - 1 : 0; break;
    case XIMLineStart: m->caret_ = 0; break;
    case XIMLineEnd: m->caret_ = n; break;
    case XIMAbsolutePosition: m->caret_ = std::min(n, size_t(std::max(c->position, 0))); break;
    default: break;
  }
  c->position = int(m->caret_);
  m->Emit(InputEvent::Composition);
  return 0;
}

}  // namespace plat::display::x11
