// Shared-memory images (MIT-SHM) for the screen when the server is local; loaded at run time so
// the program still starts where the extension library is missing.
#pragma once
#include <X11/Xlib.h>

#include <memory>

namespace plat::display::x11 {

// True when the extension library loads and the server offers MIT-SHM.
bool ShmAvailable(Display* dpy);

class ShmImage {
 public:
  // nullptr when the server cannot attach the segment (a remote display): use plain images.
  static std::unique_ptr<ShmImage> Create(Display* dpy, Visual* visual, int depth, int w, int h);
  ~ShmImage();
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  XImage* image() const { return image_; }
  void Put(Drawable d, GC gc, int x, int y, int w, int h);
  // Returns once the server has finished reading the last Put, so the pixels may change.
  void WaitIdle();

 private:
  ShmImage() = default;
  Display* dpy_ = nullptr;
  XImage* image_ = nullptr;
  void* info_ = nullptr;  // XShmSegmentInfo
  bool busy_ = false;     // a Put the server may still be reading
};

}  // namespace plat::display::x11
