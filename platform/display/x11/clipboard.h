// The CLIPBOARD selection for the screen's one window: owning it (serving requests, handing it
// to a clipboard manager at exit) and fetching what other programs own.
#pragma once
#include <X11/Xlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::display::x11 {

// Reads a whole window property: its type and bytes (32-bit items as longs). False when absent.
bool ReadProperty(Display* dpy, Window w, Atom prop, Atom& type, std::string& bytes);

class Clipboard {
 public:
  // Starts serving for win; *lastTime is the time of the window's latest event, which claims
  // and answers carry. The connection must outlive the clipboard's use of it.
  void Open(Display* dpy, Window win, const Time* lastTime);
  // Drops every tie to the connection (closed, or not ours to use: a forked child).
  void Forget();

  void Set(std::u16string_view text);  // claims the selection with this text
  bool Get(std::u16string& text);      // ours, or fetched from the owner; false when none
  bool Has();                          // an owner offers text
  void Clear();                        // nobody owns the selection any more

  // Serves a selection matter (a request, a lost claim, a step of a transfer in chunks);
  // false for every other event.
  bool HandleEvent(XEvent& ev);
  // At exit: a clipboard manager, where one runs, takes what we own.
  void HandOver();

 private:
  // One outgoing INCR transfer: data goes out in chunks as the requestor deletes the property.
  struct Incr {
    Window requestor = 0;
    Atom property = 0, type = 0;
    std::shared_ptr<const std::string> data;
    size_t offset = 0;  // bytes already sent; invariant offset <= data->size()
  };
  enum class Fetch { Ok, Refused, Failed };

  void ServeRequest(const XSelectionRequestEvent& r);
  bool ConvertTo(Window requestor, Atom target, Atom prop);  // false: a target we do not offer
  void SendData(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data);
  void ContinueIncr(Window requestor, Atom property);
  Fetch FetchRaw(Atom target, Atom& type, std::string& bytes);
  Fetch FetchSelection(Atom target, std::u16string& out);
  static std::u16string Decode(Atom type, const std::string& bytes);

  Display* dpy_ = nullptr;
  Window win_ = 0;
  const Time* lastTime_ = nullptr;
  Atom aUtf8_ = 0, aTargets_ = 0, aClipboard_ = 0, aIncr_ = 0, aText_ = 0, aTimestamp_ = 0, aMultiple_ = 0,
       aSelProp_ = 0, aTextPlainUtf8_ = 0;

  // Invariant: owned_ implies clipUtf8_ is set.
  bool owned_ = false;
  std::u16string clipText_;
  std::shared_ptr<const std::string> clipUtf8_;
  size_t chunk_ = 65536;  // INCR threshold and chunk size in bytes
  std::vector<Incr> incr_;
};

}  // namespace plat::display::x11
