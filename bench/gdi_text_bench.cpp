// Measuring and drawing the labels controls show on every paint, against a plain pango layout
// made afresh each time (what an uncached GDI would do). Prints each ratio; the goal is 0.5 or
// less for measuring and 1 or less for drawing.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <map>
#include <string>

#include "gdi/gdi_internal.h"
#include "ratio_reporter.h"

namespace {

// The same text in two encodings: the W functions take UTF-16, pango takes UTF-8. Change both
// together, or the ratios compare different work.
const char16_t kLabel[] = u"Replace all \u3059\u3079\u3066\u7F6E\u63DB";
const char kLabelUtf8[] = "Replace all \xE3\x81\x99\xE3\x81\xB9\xE3\x81\xA6\xE7\xBD\xAE\xE6\x8F\x9B";

// Members are initialised in declaration order, so `surface` must stay above `dc`, which is made
// from it. The destructor goes the other way, releasing the DC before its surface.
struct Canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 80);
  HDC dc = plat::gdi::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, 320, 80});
  ~Canvas() {
    plat::gdi::DestroySurfaceDC(dc);
    cairo_surface_destroy(surface);
  }
};

// The layout is made and released in every iteration, so no shaped text carries over; only the
// font and the measuring context are reused.
void BM_MeasureBaseline(benchmark::State& state) {
  HFONT f = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  for (auto _ : state) {
    PangoLayout* l = pango_layout_new(plat::gdi::MeasureContext());
    pango_layout_set_font_description(l, plat::gdi::FontDescription(f));
    pango_layout_set_text(l, kLabelUtf8, -1);
    int w, h;
    pango_layout_get_pixel_size(l, &w, &h);
    benchmark::DoNotOptimize(w);
    g_object_unref(l);
  }
}

void BM_Measure(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    SIZE sz;
    // std::size counts the terminating zero, so one is taken off: 17 units of text in an array of
    // 18.
    GetTextExtentPoint32W(c.dc, kLabel, static_cast<int>(std::size(kLabel) - 1), &sz);
    benchmark::DoNotOptimize(sz);
  }
}

void BM_DrawBaseline(benchmark::State& state) {
  Canvas c;
  HFONT f = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  cairo_t* cr = plat::gdi::CairoOf(c.dc);
  for (auto _ : state) {
    PangoLayout* l = pango_layout_new(plat::gdi::MeasureContext());
    pango_layout_set_font_description(l, plat::gdi::FontDescription(f));
    pango_layout_set_text(l, kLabelUtf8, -1);
    cairo_move_to(cr, 4, 4);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
  }
}

void BM_Draw(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    // Set afresh each time because DrawTextW takes a pointer it may write through. DT_VCENTER
    // takes effect only together with DT_SINGLELINE.
    RECT r{4, 4, 316, 76};
    DrawTextW(c.dc, kLabel, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
}

// The function names become the keys that main passes to Ratio as strings, so a rename must be
// made in both places.
BENCHMARK(BM_MeasureBaseline);
BENCHMARK(BM_Measure);
BENCHMARK(BM_DrawBaseline);
BENCHMARK(BM_Draw);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The ratios below read what the reporter gathered during this run, so they must come after it.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("measure ratio (cached / fresh layout): %.2f (goal <= 0.5)\n",
              reporter.Ratio("BM_Measure", "BM_MeasureBaseline"));
  std::printf("draw ratio (DrawTextW / fresh layout): %.2f (goal <= 1)\n", reporter.Ratio("BM_Draw", "BM_DrawBaseline"));
  benchmark::Shutdown();
  return 0;
}
