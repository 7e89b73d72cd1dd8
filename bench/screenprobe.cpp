// Samples the root window of an X display and prints, per sample, the time (CLOCK_MONOTONIC ms),
// the number of dark pixels and a hash of the dark-pixel map: the peers benchmark takes the first
// screen of text to be the first frame whose map equals the settled one.
//   screenprobe SECONDS [INTERVAL_MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

static double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 10;
  int interval = argc > 2 ? atoi(argv[2]) : 5;
  // The server may still be busy with the previous editor's connections: try for a while.
  Display* d = nullptr;
  for (int tries = 0; !d && tries < 100; ++tries) {
    d = XOpenDisplay(nullptr);
    if (!d) {
      struct timespec pause = {0, 20 * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  if (!d) {
    fprintf(stderr, "screenprobe: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XWindowAttributes wa;
  XGetWindowAttributes(d, root, &wa);
  double end = NowMs() + seconds * 1000;
  while (NowMs() < end) {
    double t = NowMs();
    XImage* img = XGetImage(d, root, 0, 0, wa.width, wa.height, AllPlanes, ZPixmap);
    long dark = 0;
    unsigned long long hash = 1469598103934665603ull;  // FNV-1a over the positions of dark pixels
    if (img) {
      for (int y = 0; y < img->height; y++) {
        const unsigned char* row = reinterpret_cast<unsigned char*>(img->data) + y * img->bytes_per_line;
        for (int x = 0; x < img->width; x++) {
          const unsigned char* p = row + x * 4;
          int luma = (p[0] * 11 + p[1] * 59 + p[2] * 30) / 100;
          if (luma < 96) {
            dark++;
            hash = (hash ^ (unsigned long long)(y * img->width + x)) * 1099511628211ull;
          }
        }
      }
      XDestroyImage(img);
    }
    printf("%.1f %ld %llx\n", t, dark, hash);
    fflush(stdout);
    struct timespec ts = {0, interval * 1000000L};
    nanosleep(&ts, nullptr);
  }
  XCloseDisplay(d);
  return 0;
}
