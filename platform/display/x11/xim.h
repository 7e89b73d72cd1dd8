// The X input method of one window: connects to the user's server (now, or when one appears),
// picks the richest preedit style it offers and turns on-the-spot drawing into composition
// events. Without a server, keys compose locally (dead keys, Compose).
#pragma once
// Before Xlib: X.h names FocusIn and FocusOut as macros.
#include "display/display.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace plat::display::x11 {

class InputMethod {
 public:
  InputMethod() = default;
  ~InputMethod() { Close(); }
  InputMethod(const InputMethod&) = delete;
  InputMethod& operator=(const InputMethod&) = delete;

  // baseEvents: the window's own event mask; the IM's filter events are added to it.
  void Open(Display* dpy, Window win, long baseEvents);
  void Close();
  // A forked child: the connection is the parent's, so everything is dropped without a request.
  void Forget() {
    dpy_ = nullptr;
    im_ = nullptr;
    ic_ = nullptr;
    fontSet_ = nullptr;
    watching_ = false;
  }

  XIC ic() const { return ic_; }
  bool Connected() const { return server_ && ic_; }  // a real server, not local composing
  unsigned long Style() const { return style_; }
  void Focus(bool in);
  void SetSpot(const ImeSpot& spot);  // applied by Flush
  // Sends what changed to the server and reconnects after a server went away; call once per
  // round of events.
  void Flush();
  // Composition events the server's callbacks produced since the last call.
  void TakeEvents(std::vector<InputEvent>& out);
  bool HasEvents() const { return !events_.empty(); }

 private:
  static void OnInstantiate(Display*, XPointer self, XPointer);
  static void OnDestroy(XIM, XPointer self, XPointer);
  static Bool OnPreeditStart(XIC, XPointer self, XPointer);
  static Bool OnPreeditDone(XIC, XPointer self, XPointer);
  static Bool OnPreeditDraw(XIC, XPointer self, XPointer data);
  static Bool OnPreeditCaret(XIC, XPointer self, XPointer data);

  bool Connect(bool server);  // under the user's locale
  bool CreateContext();
  void Watch();
  void DropContext();
  void ApplySpot();
  void SelectFilter();
  void Emit(InputEvent::Kind kind);
  XFontSet FontSetFor(int px);

  Display* dpy_ = nullptr;
  Window win_ = 0;
  long baseEvents_ = 0;
  XIM im_ = nullptr;
  XIC ic_ = nullptr;
  bool server_ = false;    // im_ is a server's (not the local one)
  bool watching_ = false;  // an instantiate callback is registered
  bool lost_ = false;      // the server went away; reconnect at the next Flush
  bool focused_ = false;
  unsigned long style_ = 0;
  ImeSpot spot_{};
  bool spotDirty_ = false;
  XFontSet fontSet_ = nullptr;
  int fontSetPx_ = 0;
  // On-the-spot: the text being composed (code points), its caret and attributes.
  std::u32string preedit_;
  std::vector<uint8_t> attrs_;
  size_t caret_ = 0;
  bool composing_ = false;
  std::vector<InputEvent> events_;
};

// The style chosen from what a server offers: on-the-spot, then over-the-spot, then root;
// a status the client need not draw is preferred. 0 when none fits. want (from
// QUILLET_PREEDIT: "callbacks", "position" or "root") caps the preedit style.
unsigned long ChooseStyle(const unsigned long* offered, int count, const char* want);

}  // namespace plat::display::x11
