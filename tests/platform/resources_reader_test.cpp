// The resource reader on hand-made and damaged images: alignment, names, bounds, icon decoding.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <vector>

#include "kernel/resources.h"
#include "launcher/embedded_resources.h"

namespace res = plat::resources;

namespace {

// Builds resource images byte by byte and feeds them, whole or damaged, to the parsers and loaders
// of plat::resources, checking the fields and bytes that come back. ResWriter appends entries to
// one vector, which a test parses directly or registers as the module image before looking
// resources up by type and name. The registered image is shared by the whole process, so the
// fixture puts the embedded one back after each test. Damage tests work on prefixes or altered
// copies of real data and expect refusal, or at least no access outside the bytes given.
std::span<const uint8_t> RealImage() {
  return plat::launcher::EmbeddedResources();
}

// Builds .res images entry by entry.
struct ResWriter {
  std::vector<uint8_t> out;
  void U16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
  }
  void U32(std::vector<uint8_t>& v, uint32_t x) {
    U16(v, x & 0xFFFF);
    U16(v, x >> 16);
  }
  void Id(std::vector<uint8_t>& v, const res::Id& id) {
    if (id.isNumber) {
      // 0xFFFF in the first word tells a number from a name. Num(10) becomes FF FF 0A 00.
      U16(v, 0xFFFF);
      U16(v, id.number);
    } else {
      for (char16_t c : id.name) U16(v, c);
      U16(v, 0);
    }
  }
  // Writes the two sizes, the header and the data, padding header and data to four bytes. Padding
  // h by its own length is enough because out is a multiple of four on entry and the two sizes add
  // eight.
  void Add(const res::Id& type, const res::Id& name, uint16_t lang, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> h;
    Id(h, type);
    Id(h, name);
    while (h.size() % 4) h.push_back(0);
    U32(h, 0);
    U16(h, 0x30);
    U16(h, lang);
    U32(h, 0);
    U32(h, 0);
    U32(out, static_cast<uint32_t>(data.size()));
    // The header size counts the two size fields too, hence the 8. For type LONGTYPENAME and name
    // 3, h is 26 + 4 bytes, padded to 32, plus 16 fixed bytes: 48, so 56 is written.
    U32(out, static_cast<uint32_t>(h.size() + 8));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
  }
};

res::Id Num(uint16_t n) {
  res::Id id;
  id.number = n;
  return id;
}
res::Id Str(const std::u16string& s) {
  res::Id id;
  id.isNumber = false;
  id.name = s;
  return id;
}

// Gives each test the real image back, whatever it registered.
class ResourcesReader : public ::testing::Test {
 protected:
  // The registration refers to the caller's bytes, and a test's local w.out is already destroyed
  // when this runs.
  void TearDown() override { res::RegisterModule(RealImage().data(), RealImage().size()); }
};

}  // namespace

TEST_F(ResourcesReader, ParsesNamesOrdinalsAlignmentAndLanguages) {
  ResWriter w;
  w.Add(Num(0), Num(0), 0, {});  // the leading empty entry
  w.Add(Str(u"ODD"), Str(u"X"), 1033, {1, 2, 3});
  w.Add(Num(10), Num(7), 1033, {9});
  w.Add(Num(10), Num(7), 1041, {8, 8});
  w.Add(Str(u"LONGTYPENAME"), Num(3), 1041, {5, 6, 7, 8, 9});
  auto entries = res::Parse(w.out);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries[0].type.isNumber);
  EXPECT_EQ(entries[0].type.name, u"ODD");
  EXPECT_EQ(entries[0].name.name, u"X");
  EXPECT_EQ(entries[0].language, 1033);
  EXPECT_EQ(std::vector<uint8_t>(entries[0].data.begin(), entries[0].data.end()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(entries[3].data.size(), 5u);

  res::RegisterModule(w.out.data(), w.out.size());
  auto found = res::Find(Num(10), Num(7));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 2u);  // the Japanese one wins over the first one
  EXPECT_TRUE(res::Find(Str(u"odd"), Str(u"x")).has_value());
  EXPECT_FALSE(res::Find(Num(10), Num(8)).has_value());
}

// Resources are exactly what was registered, and nothing before or without a registration:
// no image is picked up behind the caller's back.
TEST_F(ResourcesReader, OnlyTheRegisteredImageServes) {
  WCHAR buf[64];
  ASSERT_GT(LoadStringW(res::ModuleHandle(), 2, buf, 64), 0) << "the test's start registered the real image";
  EXPECT_EQ(res::ModuleImage().data(), RealImage().data());
  EXPECT_EQ(res::ModuleImage().size(), RealImage().size());

  // A null image of size zero clears the registration; lookups must then fail, not fall back to
  // the embedded image.
  res::RegisterModule(nullptr, 0);
  EXPECT_TRUE(res::ModuleImage().empty());
  EXPECT_EQ(LoadStringW(res::ModuleHandle(), 2, buf, 64), 0);
  EXPECT_EQ(FindResourceW(res::ModuleHandle(), MAKEINTRESOURCEW(129), RT_DIALOG), nullptr);

  ResWriter w;
  w.Add(Num(10), Num(7), 1033, {9});
  res::RegisterModule(w.out.data(), w.out.size());
  EXPECT_EQ(res::ModuleImage().data(), w.out.data());
  EXPECT_EQ(res::ModuleImage().size(), w.out.size());
  EXPECT_TRUE(res::Find(Num(10), Num(7)).has_value());
  EXPECT_EQ(LoadStringW(res::ModuleHandle(), 2, buf, 64), 0) << "the real image is no longer in use";
}

TEST_F(ResourcesReader, EveryTruncationOfTheImageIsSafe) {
  auto image = RealImage();
  size_t full = res::Parse(image).size();
  ASSERT_GT(full, 10u);
  size_t last = 0;
  for (size_t n = 0; n <= image.size(); ++n) {
    auto entries = res::Parse(image.first(n));
    EXPECT_GE(entries.size(), last);
    last = entries.size();
    for (const auto& e : entries) {
      // The prefix shares memory with the full image, so these pointer comparisons are what hold
      // each entry inside the first n bytes.
      EXPECT_GE(e.data.data(), image.data());
      EXPECT_LE(e.data.data() + e.data.size(), image.data() + n);
    }
  }
  EXPECT_EQ(last, full);
}

TEST_F(ResourcesReader, DamagedTemplatesAndMenusFailWithoutOverreading) {
  std::mt19937 rng(1234);
  for (const auto& e : res::Parse(RealImage())) {
    if (!e.type.isNumber || (e.type.number != 4 && e.type.number != 5)) continue;
    bool dialog = e.type.number == 5;
    // Copies on the heap, so an overread is caught by the sanitizers.
    std::vector<uint8_t> data(e.data.begin(), e.data.end());
    res::DialogTemplate t;
    std::vector<res::MenuItem> menu;
    ASSERT_TRUE(dialog ? res::ParseDialog(data, t) : res::ParseMenu(data, menu));
    // Prefixes missing one to four bytes are left out: with 40 bytes of data, n runs from 0 to 35.
    for (size_t n = 0; n + 4 < data.size(); ++n) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + n);
      EXPECT_FALSE(dialog ? res::ParseDialog(cut, t) : res::ParseMenu(cut, menu)) << n;
    }
    for (int round = 0; round < 2000; ++round) {
      std::vector<uint8_t> m = data;
      int flips = 1 + rng() % 8;
      // Overwriting comes before the random cut, which may leave m empty and make the modulus
      // zero.
      for (int i = 0; i < flips; ++i) m[rng() % m.size()] = static_cast<uint8_t>(rng());
      m.resize(rng() % (m.size() + 1));
      if (dialog)
        res::ParseDialog(m, t);
      else
        res::ParseMenu(m, menu);
    }
  }
}

TEST_F(ResourcesReader, DeepMenuNestingIsRefused) {
  std::vector<uint8_t> m = {0, 0, 0, 0};
  // A popup item has no id, so each round is flags, "a" and its terminator, and the next item is
  // its first child. With no end flag set, the 5000 items form one chain 5000 levels deep.
  for (int i = 0; i < 5000; ++i) {
    m.push_back(0x10);  // MF_POPUP
    m.push_back(0);
    m.push_back('a');
    m.push_back(0);
    m.push_back(0);
    m.push_back(0);
  }
  std::vector<res::MenuItem> out;
  EXPECT_FALSE(res::ParseMenu(m, out));
  EXPECT_TRUE(out.empty());
}

TEST_F(ResourcesReader, DialogClassOrdinalsAndCreationData) {
  std::vector<uint8_t> d;
  ResWriter w;
  w.U32(d, 0x80C00040);  // DS_SETFONT
  w.U32(d, 0);
  w.U16(d, 2);
  for (uint16_t v : {1, 2, 30, 40}) w.U16(d, v);
  w.U16(d, 0xFFFF);  // menu by ordinal
  w.U16(d, 5);
  w.U16(d, 0);  // default class
  w.Id(d, Str(u"T"));
  w.U16(d, 9);
  w.Id(d, Str(u"F"));
  for (uint16_t cls : {0x81, 0x85}) {
    while (d.size() % 4) d.push_back(0);
    // Each item starts on a four-byte boundary. The header above takes 34 bytes, so the first item
    // begins at 36; it is 28 bytes long and the second begins at 64.
    w.U32(d, 0x50000000);
    w.U32(d, 0);
    for (uint16_t v : {1, 2, 3, 4}) w.U16(d, v);
    w.U16(d, 0xFFFF);  // id -1
    w.U16(d, 0xFFFF);
    w.U16(d, cls);
    w.Id(d, Num(77));
    // The count covers only the bytes after it. Dropping the last byte below leaves 2 where 3 are
    // announced.
    w.U16(d, cls == 0x85 ? 3 : 0);
    if (cls == 0x85) d.insert(d.end(), {0xAA, 0xBB, 0xCC});
  }
  res::DialogTemplate t;
  ASSERT_TRUE(res::ParseDialog(d, t));
  EXPECT_TRUE(t.menu.isNumber);
  EXPECT_EQ(t.menu.number, 5);
  EXPECT_EQ(t.pointSize, 9);
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_EQ(t.items[0].className, u"EDIT");
  EXPECT_EQ(t.items[0].id, -1);
  EXPECT_EQ(t.items[1].className, u"COMBOBOX");
  EXPECT_TRUE(t.items[1].text.isNumber);
  EXPECT_EQ(t.items[1].text.number, 77);
  EXPECT_EQ(t.items[1].creationData, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  // A creation-data size running past the end is damage.
  d.resize(d.size() - 1);
  EXPECT_FALSE(res::ParseDialog(d, t));
}

TEST_F(ResourcesReader, IconDecodingHonoursPaletteAndMask) {
  // One 8 x 8 image, 1 bit per pixel: palette 0 red, 1 blue; the left column is transparent.
  ResWriter w;
  std::vector<uint8_t> bmp;
  w.U32(bmp, 40);
  w.U32(bmp, 8);
  // The height is doubled because the colour rows and the mask rows are stored one after the
  // other: 8 + 8.
  w.U32(bmp, 16);
  w.U16(bmp, 1);
  w.U16(bmp, 1);
  for (int i = 0; i < 6; ++i) w.U32(bmp, 0);
  bmp.insert(bmp.end(), {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00});  // BGRx
  for (int row = 0; row < 8; ++row) {  // bottom row first: the bottom row is all colour 1
    // The highest bit is the leftmost pixel, so 0x0F gives colour 0 for x 0 to 3 and colour 1 for
    // x 4 to 7. Three more bytes pad the row to four.
    bmp.push_back(row == 0 ? 0xFF : 0x0F);
    bmp.insert(bmp.end(), {0, 0, 0});
  }
  for (int row = 0; row < 8; ++row) {
    bmp.push_back(0x80);
    bmp.insert(bmp.end(), {0, 0, 0});
  }
  std::vector<uint8_t> group;
  w.U16(group, 0);
  w.U16(group, 1);
  w.U16(group, 1);
  group.insert(group.end(), {8, 8, 2, 0});
  w.U16(group, 1);
  w.U16(group, 1);
  w.U32(group, static_cast<uint32_t>(bmp.size()));
  // The group points to its image by this number, the name of the type 3 entry added below.
  w.U16(group, 9);
  w.Add(Num(3), Num(9), 1041, bmp);
  w.Add(Num(14), Num(5), 1041, group);
  res::RegisterModule(w.out.data(), w.out.size());
  std::vector<uint32_t> px;
  int width = 0, height = 0;
  ASSERT_TRUE(res::LoadIconImage(Num(5), 32, px, width, height));
  ASSERT_EQ(width, 8);
  ASSERT_EQ(height, 8);
  EXPECT_EQ(px[0] >> 24, 0u);               // masked
  EXPECT_EQ(px[1], 0xFFFF0000u);            // top row, x 1: colour 0, red
  EXPECT_EQ(px[5], 0xFF0000FFu);            // top row, x 5: colour 1, blue
  EXPECT_EQ(px[7 * 8 + 1], 0xFF0000FFu);    // bottom row: colour 1
  // The image cut short is refused.
  w.out.resize(w.out.size() - group.size() - 40);
  // Registered again because the registration holds the earlier length.
  res::RegisterModule(w.out.data(), w.out.size());
  EXPECT_FALSE(res::LoadIconImage(Num(5), 32, px, width, height));
}
