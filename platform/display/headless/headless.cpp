// The headless screen: frames land in memory, input comes from Inject, the clipboard is a string.
#include "display/headless/headless.h"

#include <cairo.h>

#include <cstring>
#include <deque>

#include "kernel/loop.h"

namespace plat::display {
namespace {

// Keeps a screen as a plain pixel array, so a program can run and be inspected without a display.
// Open sizes the array and fills it with opaque white, Present copies the changed part of a frame
// into it, and Pixels and WritePng read it back. Input takes the other way: Inject queues events
// and Drain hands them to the sink. A Resize event changes the size on its way through Drain.
class HeadlessScreen final : public HeadlessBackend {
 public:
  bool Open(int width, int height, int dpi) override {
    if (width <= 0 || height <= 0 || dpi <= 0) return false;
    width_ = width, height_ = height, dpi_ = dpi;
    pixels_.assign(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    return true;
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int Dpi() const override { return dpi_; }
  void Present(const Frame& f, const RECT& dirty) override {
    // A frame of another size, such as one drawn before a Resize was drained, is dropped whole.
    if (f.width != width_ || f.height != height_ || !f.pixels) return;
    int top = std::max<int>(0, dirty.top), bottom = std::min<int>(height_, dirty.bottom);
    int left = std::max<int>(0, dirty.left), right = std::min<int>(width_, dirty.right);
    // A negative width would turn into a huge size_t in the memcpy below. An empty height needs no
    // check, since the loop then runs zero times.
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) {
      // The stride counts bytes, so the row is found through a byte pointer; rows in pixels_ are
      // packed, width_ pixels apart.
      auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(f.pixels) + static_cast<size_t>(y) * f.stride);
      memcpy(&pixels_[static_cast<size_t>(y) * width_ + left], row + left, static_cast<size_t>(right - left) * 4);
    }
    ++presents_;
  }
  int EventFd() const override { return -1; }
  void Drain(const std::function<void(const InputEvent&)>& sink) override {
    // Events injected while the sink runs wait for the next drain, in order.
    std::deque<InputEvent> batch;
    batch.swap(queue_);
    for (auto& ev : batch) {
      // The new size is in place before the sink runs, so Width and Height already agree with the
      // event. A size of zero or less still reaches the sink but changes nothing here.
      if (ev.kind == InputEvent::Resize && ev.width > 0 && ev.height > 0) {
        width_ = ev.width, height_ = ev.height;
        pixels_.assign(static_cast<size_t>(width_) * height_, 0xFFFFFFFFu);
      }
      sink(ev);
    }
  }
  void SetTitle(const std::u16string& t) override { title_ = t; }
  void SetClassName(const std::u16string& c) override { class_ = c; }
  void SetIcon(const uint32_t* argb, int w, int h) override {
    icon_.assign(argb, argb + static_cast<size_t>(w) * h);
    iconW_ = w, iconH_ = h;
  }
  void Raise() override { ++raises_; }
  // Empty text still counts as held: GetClipboardText then succeeds with an empty string until
  // ClearClipboard.
  void SetClipboardText(std::u16string_view text) override { clip_ = text, hasClip_ = true; }
  bool GetClipboardText(std::u16string& text) override {
    if (!hasClip_) return false;
    text = clip_;
    return true;
  }
  bool HasClipboardText() override { return hasClip_; }
  void ClearClipboard() override { clip_.clear(), hasClip_ = false; }
  void Inject(const InputEvent& ev) override {
    queue_.push_back(ev);
    // EventFd is -1, so no descriptor would tell the loop about the queued event.
    loop::Wake();
  }
  std::vector<uint32_t> Pixels() const override { return pixels_; }
  std::u16string Title() const override { return title_; }
  std::u16string ClassName() const override { return class_; }
  int IconWidth() const override { return iconW_; }
  int Raises() const override { return raises_; }
  void SetImeSpot(const ImeSpot& spot) override { spot_ = spot; }
  ImeSpot Spot() const override { return spot_; }
  bool WritePng(const std::string& path) const override {
    if (pixels_.empty()) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    // Cairo chooses the stride and may pad rows, hence the copy row by row.
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height_; ++y)
      memcpy(data + static_cast<size_t>(y) * stride, &pixels_[static_cast<size_t>(y) * width_], static_cast<size_t>(width_) * 4);
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
  }

 private:
  int width_ = 0, height_ = 0, dpi_ = 96;
  std::vector<uint32_t> pixels_;  // last presented frame, width_ x height_
  std::deque<InputEvent> queue_;
  std::u16string title_, class_, clip_;
  bool hasClip_ = false;
  std::vector<uint32_t> icon_;
  int iconW_ = 0, iconH_ = 0;  // icon_ holds iconW_ x iconH_ pixels
  int raises_ = 0;
  ImeSpot spot_{};
  uint64_t presents_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadless() { return std::make_unique<HeadlessScreen>(); }

}  // namespace plat::display
