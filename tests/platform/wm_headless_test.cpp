// The headless screen on its own: input in order, frames by their dirty part, the clipboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "../support/test_support.h"
#include "display/headless/headless.h"

namespace {

using plat::display::InputEvent;

// Gives back null when the backend is not a headless one or Open refuses the size, which is why
// callers assert the result first. Both checks run while b still owns the object, so a failure
// frees it.
std::unique_ptr<plat::display::HeadlessBackend> Make(int w, int h) {
  auto b = plat::display::MakeHeadless();
  auto* hb = dynamic_cast<plat::display::HeadlessBackend*>(b.get());
  if (!hb || !hb->Open(w, h, 96)) return nullptr;
  // Ownership moves to the derived pointer here; without the release, both smart pointers would
  // delete the same object.
  b.release();
  return std::unique_ptr<plat::display::HeadlessBackend>(hb);
}

TEST(Headless, OpensOnlyWithASensibleSize) {
  auto b = plat::display::MakeHeadless();
  EXPECT_FALSE(b->Open(0, 100, 96));
  EXPECT_FALSE(b->Open(100, 100, 0));
  EXPECT_TRUE(b->Open(100, 50, 120));
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 50);
  EXPECT_EQ(b->Dpi(), 120);
  EXPECT_EQ(b->EventFd(), -1);
}

TEST(Headless, InjectedEventsDrainInOrderAndOnlyOnce) {
  auto b = Make(40, 30);
  ASSERT_TRUE(b);
  for (int i = 0; i < 3; ++i) {
    InputEvent ev;
    ev.kind = InputEvent::Motion;
    ev.x = i;
    b->Inject(ev);
  }
  std::vector<int> seen;
  b->Drain([&](const InputEvent& ev) {
    seen.push_back(ev.x);
    if (ev.x == 0) {  // injected while draining: waits for the next drain
      InputEvent more;
      more.kind = InputEvent::Motion;
      more.x = 9;
      b->Inject(more);
    }
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  seen.clear();
  // The 9 injected during the first drain comes out here alone, and the third drain finds nothing,
  // so events are not replayed.
  b->Drain([&](const InputEvent& ev) { seen.push_back(ev.x); });
  EXPECT_EQ(seen, (std::vector<int>{9}));
  seen.clear();
  b->Drain([&](const InputEvent& ev) { seen.push_back(ev.x); });
  EXPECT_TRUE(seen.empty());
}

TEST(Headless, PresentCopiesOnlyTheDirtyPart) {
  auto b = Make(4, 3);
  ASSERT_TRUE(b);
  std::vector<uint32_t> frame(12, 0xFF112233u);
  // A row is 4 pixels of 4 bytes, hence 16.
  plat::display::Frame f{frame.data(), 4, 3, 16};
  // Right and bottom are exclusive: the rectangle covers x 1 and 2 in row 1, so indexes 1 * 4 + 1
  // = 5 and 6 change, while 7 keeps the white it had before any frame.
  b->Present(f, RECT{1, 1, 3, 2});
  auto px = b->Pixels();
  ASSERT_EQ(px.size(), 12u);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[5], 0xFF112233u);
  EXPECT_EQ(px[6], 0xFF112233u);
  EXPECT_EQ(px[7], 0xFFFFFFFFu);
  b->Present(f, RECT{-10, -10, 100, 100});  // clipped to the screen, no overrun
  // Index 11 is 2 * 4 + 3, the last pixel, so the clipped rectangle still reaches the far corner.
  EXPECT_EQ(b->Pixels()[11], 0xFF112233u);
  std::string png = TestRoot() + "/frame.png";
  ASSERT_TRUE(b->WritePng(png));
  FILE* file = fopen(png.c_str(), "rb");
  ASSERT_TRUE(file);
  unsigned char sig[8] = {};
  EXPECT_EQ(fread(sig, 1, 8, file), 8u);
  fclose(file);
  // A PNG signature holds the letters PNG from its second byte on.
  EXPECT_EQ(sig[1], 'P');
  EXPECT_FALSE(b->WritePng(TestRoot() + "/no/such/folder/x.png"));
}

TEST(Headless, ClipboardAndIdentity) {
  auto b = Make(10, 10);
  ASSERT_TRUE(b);
  std::u16string text;
  EXPECT_FALSE(b->GetClipboardText(text));
  b->SetClipboardText(u"line\r\n日本");
  ASSERT_TRUE(b->GetClipboardText(text));
  // The line break and the non-ASCII characters must come back unchanged.
  EXPECT_EQ(text, u"line\r\n日本");
  b->SetTitle(u"a - Quillet");
  b->SetClassName(u"QUILLET");
  uint32_t icon[4] = {0xFF000000u, 0xFFFFFFFFu, 0, 0};
  b->SetIcon(icon, 2, 2);
  b->Raise();
  EXPECT_EQ(b->Title(), u"a - Quillet");
  EXPECT_EQ(b->ClassName(), u"QUILLET");
  EXPECT_EQ(b->IconWidth(), 2);
  EXPECT_EQ(b->Raises(), 1);
}

}  // namespace
