// The seam between the window system and a screen: X11 or headless implement this.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat::display {

struct InputEvent {
  enum Kind {
    ButtonDown,   // stylus press (left button), x/y in screen pixels
    ButtonUp,
    Motion,       // pointer moved (with or without the button)
    RightDown,    // right click: tap-and-hold
    Wheel,        // wheelDelta in WHEEL_DELTA units, + is away from the user
    KeyDown,      // vk: Windows virtual key; repeat for auto-repeat; text: the characters this
                  // press produces as Windows would (also 0x08, 0x09, 0x0D, 0x1B, Ctrl+letter
                  // 0x01-0x1A), empty for keys that produce none
    KeyUp,
    Text,         // text committed by the input method with no key press of its own
    Close,        // the desktop asked the window to close
    Resize,       // new screen size width/height
    FocusIn,      // the screen's window gained focus
    FocusOut,
    Expose,       // the backend needs the whole screen presented again
    CompositionStart,  // the input method begins composing text in the window
    Composition,       // text: the whole text being composed; caret and attributes within it
    CompositionEnd,    // composing ended; what was committed arrives as Text
  };
  Kind kind = ButtonDown;
  int x = 0, y = 0;
  int width = 0, height = 0;
  int wheelDelta = 0;
  UINT vk = 0;
  bool repeat = false;
  std::u16string text;
  bool shift = false, ctrl = false, alt = false;  // modifier state at the event
  uint32_t timeMs = 0;
  // Composition: the caret in units of text, and one attribute per unit (ATTR_* of imm.h).
  size_t compCaret = 0;
  std::basic_string<uint8_t> compAttr;
};

// Where text being composed is shown when the input method draws it itself: the caret's
// rectangle in screen pixels and the pixel height of the text's font.
struct ImeSpot {
  int x = 0, y = 0, height = 0;
  int fontPx = 0;
  bool operator==(const ImeSpot&) const = default;
};

// Screen pixels: 32-bit premultiplied ARGB rows (cairo's CAIRO_FORMAT_ARGB32).
struct Frame {
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  int stride = 0;  // bytes per row
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the screen; false with a message on stderr when it cannot (no display).
  virtual bool Open(int width, int height, int dpi) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Dpi() const = 0;
  // Shows the frame; dirty is the part that changed (screen coordinates).
  virtual void Present(const Frame& frame, const RECT& dirty) = 0;
  // Descriptor the event loop polls for input (-1: none, events come from Inject only).
  virtual int EventFd() const = 0;
  // Reads every pending event and hands each to sink. Never blocks.
  virtual void Drain(const std::function<void(const InputEvent&)>& sink) = 0;
  // Identity for the desktop.
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void SetClassName(const std::u16string& cls) = 0;
  virtual void SetIcon(const uint32_t* argb, int width, int height) = 0;  // non-premultiplied ARGB
  virtual void Raise() = 0;  // bring the screen to the front and focus it
  // Clipboard: UTF-16 text as the user copied it (line ends unchanged).
  virtual void SetClipboardText(std::u16string_view text) = 0;
  virtual bool GetClipboardText(std::u16string& text) = 0;
  virtual bool HasClipboardText() = 0;  // what GetClipboardText would find, without the transfer
  virtual void ClearClipboard() = 0;    // nobody's text is offered until the next SetClipboardText
  // The caret moved, or the font of the text at it changed (input methods that draw there).
  virtual void SetImeSpot(const ImeSpot&) {}
  // True once the connection to the screen is lost; the process then ends.
  virtual bool Lost() const { return false; }
};

// The backend in use; installed once at start-up by the launcher or a test.
Backend* Current();
void Install(std::unique_ptr<Backend> backend);

// What runs when the connection to the screen breaks, right before the process ends: the last
// chance to keep unsaved text, set by whoever keeps it. A backend calls LastWords() then.
void SetLastWords(void (*lastWords)());
void LastWords();

std::unique_ptr<Backend> MakeHeadless();
std::unique_ptr<Backend> MakeX11();  // nullptr-free: Open() reports failure

}  // namespace plat::display
