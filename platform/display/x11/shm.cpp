// MIT-SHM through the extension library opened at run time. QUILLET_NO_SHM=1 turns it off
// (plain XPutImage), for comparing the two paths.
#include "display/x11/shm.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace plat::display::x11 {
namespace {

// Creates images in memory shared with the X server and draws from them, using extension functions
// looked up once by Load. Create builds the image header, then the segment, then attaches both
// sides, undoing the earlier steps if a later one fails. Put marks the image busy, and WaitIdle
// must run before its pixels are changed again.
struct Api {
  Bool (*query)(Display*) = nullptr;
  XImage* (*create)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned) = nullptr;
  Bool (*attach)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*detach)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*put)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool) = nullptr;
  bool ok = false;
};

const Api& Load() {
  // Initialised once, so a failed load is remembered too. The library is not closed, which keeps
  // these pointers valid.
  static Api api = [] {
    Api a;
    void* lib = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    a.query = reinterpret_cast<decltype(a.query)>(dlsym(lib, "XShmQueryExtension"));
    a.create = reinterpret_cast<decltype(a.create)>(dlsym(lib, "XShmCreateImage"));
    a.attach = reinterpret_cast<decltype(a.attach)>(dlsym(lib, "XShmAttach"));
    a.detach = reinterpret_cast<decltype(a.detach)>(dlsym(lib, "XShmDetach"));
    a.put = reinterpret_cast<decltype(a.put)>(dlsym(lib, "XShmPutImage"));
    a.ok = a.query && a.create && a.attach && a.detach && a.put;
    return a;
  }();
  return api;
}

// Xlib error handlers take no user pointer, so the result of an attach has to travel through a
// global.
bool g_attachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
  g_attachFailed = true;
  return 0;
}

}  // namespace

bool ShmAvailable(Display* dpy) {
  // Unset, empty or starting with '0' leaves shared memory enabled.
  if (const char* off = getenv("QUILLET_NO_SHM"); off && *off && *off != '0') return false;
  const Api& a = Load();
  return a.ok && a.query(dpy);
}

std::unique_ptr<ShmImage> ShmImage::Create(Display* dpy, Visual* visual, int depth, int w, int h) {
  const Api& a = Load();
  if (!a.ok) return nullptr;
  auto* info = new XShmSegmentInfo{};
  // Created without data because the segment size depends on the bytes_per_line Xlib chooses. The
  // image keeps the address of info, which must therefore outlive it.
  XImage* img = a.create(dpy, visual, unsigned(depth), ZPixmap, nullptr, info, unsigned(w), unsigned(h));
  if (!img) {
    delete info;
    return nullptr;
  }
  size_t bytes = size_t(img->bytes_per_line) * size_t(img->height);
  info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info->shmid < 0) {
    XDestroyImage(img);
    delete info;
    return nullptr;
  }
  info->shmaddr = img->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
  if (info->shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(info->shmid, IPC_RMID, nullptr);
    // XDestroyImage would otherwise try to free this pointer, which did not come from malloc.
    img->data = nullptr;
    XDestroyImage(img);
    delete info;
    return nullptr;
  }
  info->readOnly = True;
  // Flushes out errors from earlier requests first, so they reach the old handler and are not
  // taken for an attach failure.
  XSync(dpy, False);
  g_attachFailed = false;
  auto old = XSetErrorHandler(OnAttachError);
  a.attach(dpy, info);
  // Errors arrive asynchronously; this round trip brings in a refused attach while our handler is
  // still installed.
  XSync(dpy, False);
  XSetErrorHandler(old);
  // Marked for removal now: the segment goes with the last detach, even if we end abruptly.
  shmctl(info->shmid, IPC_RMID, nullptr);
  if (g_attachFailed) {
    shmdt(info->shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    delete info;
    return nullptr;
  }
  memset(img->data, 0xFF, bytes);
  std::unique_ptr<ShmImage> s(new ShmImage);
  s->dpy_ = dpy;
  s->image_ = img;
  s->info_ = info;
  return s;
}

ShmImage::~ShmImage() {
  auto* info = static_cast<XShmSegmentInfo*>(info_);
  const Api& a = Load();
  a.detach(dpy_, info);
  // Waits for the server to process pending puts and the detach before the memory is unmapped.
  XSync(dpy_, False);
  shmdt(info->shmaddr);
  image_->data = nullptr;
  XDestroyImage(image_);
  delete info;
}

void ShmImage::Put(Drawable d, GC gc, int x, int y, int w, int h) {
  // Source and target positions match, so the image mirrors the drawable. The final False asks for
  // no completion event, which is why WaitIdle needs a round trip.
  Load().put(dpy_, d, gc, image_, x, y, x, y, unsigned(w), unsigned(h), False);
  busy_ = true;
}

void ShmImage::WaitIdle() {
  if (!busy_) return;
  XSync(dpy_, False);
  busy_ = false;
}

}  // namespace plat::display::x11
