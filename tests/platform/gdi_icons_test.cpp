// Icons from the program's own icon group: both sizes loaded, drawn scaled, pixels handed out.
#include <vector>

#include "gdi_canvas.h"
#include "kernel/resources.h"
#include "launcher/embedded_resources.h"
#include "resource.h"

namespace {

// Loads the program's icon from its embedded resources and checks its pixels directly and as drawn
// on a Canvas. SetUp has to register the resource image first, because the tests look the icon up
// through ModuleHandle. The last test covers names that match no icon group.
class GdiIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    std::span<const uint8_t> image = plat::launcher::EmbeddedResources();
    plat::resources::RegisterModule(image.data(), image.size());
  }
};

TEST_F(GdiIcons, ProgramIconHasBothSizes) {
  HICON icon = LoadIconW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(IDI_APP));
  ASSERT_NE(icon, nullptr);
  for (int want : {16, 32}) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::gdi::IconPixels(icon, want, px, w, h));
    EXPECT_EQ(w, want);
    EXPECT_EQ(h, want);
    ASSERT_EQ(px.size(), static_cast<size_t>(w * h));
    int opaque = 0;
    // Alpha is the top byte, so this counts fully opaque pixels; a 16 pixel icon needs more than
    // 64 of the 256.
    for (uint32_t p : px) opaque += (p >> 24) == 0xFF;
    EXPECT_GT(opaque, w * h / 4);
  }
}

TEST_F(GdiIcons, DrawIconExScalesToTheAskedSize) {
  HICON icon = LoadIconW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(IDI_APP));
  ASSERT_NE(icon, nullptr);
  const COLORREF back = RGB(255, 0, 255);
  // Sizes 64 and 20 differ from the two checked above, so they exercise scaling up and down.
  for (int size : {16, 32, 64, 20}) {
    Canvas c(80, 80);
    HBRUSH magenta = CreateSolidBrush(back);
    RECT all{0, 0, 80, 80};
    FillRect(c.dc, &all, magenta);
    DeleteObject(magenta);
    ASSERT_TRUE(DrawIconEx(c.dc, 8, 8, icon, size, size, 0, nullptr, DI_NORMAL));
    EXPECT_GT(c.CountNot(back, 8, 8, 8 + size, 8 + size), size * size / 4) << size;
    // At size 16 the icon covers 8 to 23, so everything from column 24 on must still be magenta.
    EXPECT_EQ(c.CountNot(back, 8 + size, 0, 80, 80), 0) << size;
    EXPECT_EQ(c.CountNot(back, 0, 8 + size, 80, 80), 0) << size;
    EXPECT_EQ(c.CountNot(back, 0, 0, 8, 80), 0) << size;
  }
}

TEST_F(GdiIcons, UnknownIconGroupFails) {
  // Clears any earlier error, so the code read below must come from this lookup.
  SetLastError(0);
  EXPECT_EQ(LoadIconW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(9999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadIconW(plat::resources::ModuleHandle(), nullptr), nullptr);
}

}  // namespace
