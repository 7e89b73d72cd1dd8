// The embedded resources, byte for byte, and the reader that serves them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel/resources.h"
#include "resource.h"

namespace res = plat::resources;

namespace {

// Copies a resource out through the Win32 sequence of find, load, lock and size. A missing
// resource gives an empty vector, so the caller's comparison fails instead of a null pointer being
// read. Locked resource memory needs no unlock or free.
std::vector<uint8_t> Bytes(LPCWSTR type, int id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!r) return {};
  HGLOBAL g = LoadResource(nullptr, r);
  const uint8_t* p = static_cast<const uint8_t*>(LockResource(g));
  DWORD n = SizeofResource(nullptr, r);
  return std::vector<uint8_t>(p, p + n);
}

// Relies on an Id being a number by default, which is why Name below has to clear isNumber.
res::Id Num(uint16_t n) {
  res::Id id;
  id.number = n;
  return id;
}

res::Id Name(const std::u16string& s) {
  res::Id id;
  id.isNumber = false;
  id.name = s;
  return id;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller receives a default template and carries on, so it must check the item count before
// indexing.
res::DialogTemplate Dialog(int id) {
  res::DialogTemplate t;
  auto data = res::Find(Num(5), Num(static_cast<uint16_t>(id)));
  EXPECT_TRUE(data.has_value()) << id;
  if (data) {
    EXPECT_TRUE(res::ParseDialog(*data, t)) << id;
  }
  return t;
}

}  // namespace

TEST(ResourcesLayout, MenuBarDefinitionIsThe32Bytes) {
  const std::vector<uint8_t> want = {0x66, 0x00, 0x02, 0x00, 0xFE, 0xFF, 0x41, 0x9C, 0x04, 0x00, 0x18,
                                     0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x42, 0x9C,
                                     0x04, 0x00, 0x18, 0x00, 0x69, 0x00, 0x00, 0x00, 0x01, 0x00};
  // Vector equality covers the length as well as the content. The same id also names a menu, read
  // in MenuTree; only the type keeps the two apart.
  EXPECT_EQ(Bytes(RT_RCDATA, IDR_MENUBAR), want);
}

TEST(ResourcesLayout, AcceleratorRowsInStoredOrder) {
  struct Row {
    uint16_t key, cmd;
  };
  const Row rows[] = {{0x32, 40029}, {0x46, 40031}, {0x34, 40037}, {0x33, 40036}, {0x31, 40028}, {0x28, 40027},
                      {0x26, 40026}, {0x48, 40034}, {0x36, 40035}, {0x41, 40013}, {0x4E, 40022}, {0x4F, 40007},
                      {0x53, 40021}, {0x54, 40047}, {0x09, 40058}, {0x57, 40051}, {0x51, 1}};
  std::vector<uint8_t> want;
  for (size_t i = 0; i < 17; ++i) {
    // The last row alone carries 0x80, making its flags 0x8B; it marks the end of the table.
    uint16_t flags = 0x0B | (i == 16 ? 0x80 : 0);
    // Each row is four little-endian 16-bit values, the last one padding, so 17 rows make 136
    // bytes. The first row becomes 0B 00 32 00 5D 9C 00 00, as 40029 is 0x9C5D.
    for (uint16_t v : {flags, rows[i].key, rows[i].cmd, uint16_t(0)}) {
      want.push_back(v & 0xFF);
      want.push_back(v >> 8);
    }
  }
  EXPECT_EQ(Bytes(RT_ACCELERATOR, IDR_ACCEL), want);
}

TEST(ResourcesLayout, StringTable) {
  struct Case {
    UINT id;
    std::u16string text;
  };
  const Case cases[] = {{IDS_CAPTION, u"Quillet"},
                        {IDS_CLASS, u"QUILLET"},
                        {IDS_MENU_EDIT, u"Edit"},
                        {IDS_MENU_MENU, u"Menu"},
                        {IDS_SAVE_PROMPT, u"\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f"},
                        {IDS_NOT_FOUND, u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093"},
                        {IDS_LOSSY_LOAD,
                         u"\u3053\u306e\u30d5\u30a1\u30a4\u30eb\u306e\u4e00\u90e8\u306e\u30d0\u30a4\u30c8\u306f"
                         u"\u8aad\u307f\u8fbc\u307f\u6642\u306b\u4fdd\u3066\u307e\u305b\u3093\u3067\u3057\u305f"
                         u"\uff08\u4e0d\u6b63\u306a\u6587\u5b57\u3001NUL \u6587\u5b57\u3001\u534a\u7aef\u306a"
                         u"\u672b\u5c3e\u306e\u30d0\u30a4\u30c8\uff09\u3002\u4e0a\u66f8\u304d\u3059\u308b\u3068"
                         u"\u5185\u5bb9\u304c\u5909\u308f\u308b\u305f\u3081\u3001\u6700\u521d\u306e\u4fdd\u5b58"
                         u"\u3067\u306f\u540d\u524d\u3092\u78ba\u8a8d\u3057\u307e\u3059\u3002"},
                        {IDS_CHANGED_ON_DISK,
                         u"\u30d5\u30a1\u30a4\u30eb\u306f\u4ed6\u306e\u30d7\u30ed\u30b0\u30e9\u30e0\u306b"
                         u"\u3088\u3063\u3066\u5909\u66f4\u3055\u308c\u307e\u3057\u305f\u3002\n\u4e0a\u66f8"
                         u"\u304d\u3057\u307e\u3059\u304b\uff1f"}};
  for (const Case& c : cases) {
    WCHAR buf[100];
    // The result counts UTF-16 units without the terminator. The longest text here has 84, so 100
    // leaves room for all of them and a short count means a real difference.
    int n = LoadStringW(GetModuleHandleW(nullptr), c.id, buf, 100);
    EXPECT_EQ(n, static_cast<int>(c.text.size())) << c.id;
    // Building the string from the bare pointer stops at the first NUL, so this also depends on
    // the call having terminated the buffer.
    EXPECT_EQ(std::u16string(buf), c.text) << c.id;
  }
  WCHAR buf[100];
  // A null module must serve the same strings as the handle used in the loop. The prompt has 10
  // units, so its full-width question mark sits at index 9.
  EXPECT_EQ(LoadStringW(nullptr, IDS_SAVE_PROMPT, buf, 100), 10);
  EXPECT_EQ(buf[9], u'\uFF1F');
  EXPECT_EQ(LoadStringW(nullptr, IDS_NOT_FOUND, buf, 100), 8);
}

TEST(ResourcesLayout, LoadStringTruncatesAndReportsUnknownIds) {
  WCHAR buf[8];
  // Filled with a visible character so that a terminator found later must have been written by the
  // call.
  std::fill(std::begin(buf), std::end(buf), u'x');
  // The capacity includes the terminator: of the prompt's 10 units, 5 places hold 4 and a NUL, and
  // the result is the 4 copied.
  EXPECT_EQ(LoadStringW(nullptr, IDS_SAVE_PROMPT, buf, 5), 4);
  EXPECT_EQ(std::u16string(buf), std::u16string(u"\u5909\u66f4\u3092\u4fdd"));
  // One place has room for the terminator only, so nothing is copied and the result is 0.
  EXPECT_EQ(LoadStringW(nullptr, IDS_CAPTION, buf, 1), 0);
  EXPECT_EQ(buf[0], 0);

  // Capacity 0: a read-only pointer to the text itself, and its length.
  const WCHAR* direct = nullptr;
  // In this mode the buffer argument is really the address of a pointer that receives the text,
  // hence the cast.
  EXPECT_EQ(LoadStringW(nullptr, IDS_NOT_FOUND, reinterpret_cast<LPWSTR>(&direct), 0), 8);
  ASSERT_NE(direct, nullptr);
  // The length is given explicitly because strings in a table block are not NUL-terminated;
  // reading on would run into the next slot.
  EXPECT_EQ(std::u16string(direct, 8), std::u16string(u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093"));

  // Reset so that the zero expected after the failed load proves that the call emptied the buffer.
  buf[0] = u'x';
  SetLastError(0);
  EXPECT_EQ(LoadStringW(nullptr, 3, buf, 8), 0);  // same block as 1 and 2, absent
  EXPECT_EQ(buf[0], 0);
  // Id 60000 would be the first slot of block 60000 / 16 + 1 = 3751. Here the whole block is
  // absent, unlike for id 3, whose block exists with an empty slot.
  EXPECT_EQ(LoadStringW(nullptr, 60000, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(ResourcesLayout, CeuxMarkerHoldsOne) {
  // Both type and name are text here. Find takes the type first, while FindResourceW below takes
  // the name first.
  auto data = res::Find(Name(u"CEUX"), Name(u"HI_RES_AWARE"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::vector<uint8_t>(data->begin(), data->end()), (std::vector<uint8_t>{1, 0}));
  // Names compare without case, as FindResourceW does.
  EXPECT_NE(FindResourceW(nullptr, u"hi_res_aware", u"ceux"), nullptr);
}

TEST(ResourcesLayout, ReplaceDialogTemplate) {
  res::DialogTemplate t = Dialog(IDD_REPLACE);
  EXPECT_EQ(t.style, 0x80C000C0u);
  EXPECT_EQ(t.exStyle, 0u);
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.y, 0);
  EXPECT_EQ(t.cx, 132);
  EXPECT_EQ(t.cy, 89);
  EXPECT_EQ(t.title, u"Replace");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.faceName, u"System");
  struct Item {
    std::u16string cls;
    // Signed, because the statics are expected to carry -1. Three items share that value, so the
    // controls are matched by position and not by id.
    int id;
    std::u16string text;
    short x, y, cx, cy;
    DWORD style;
  };
  const Item want[] = {
      {u"EDIT", 1011, u"", 33, 7, 92, 15, 0x50810080},
      {u"STATIC", -1, u"&Find:", 7, 7, 18, 12, 0x50020000},
      {u"EDIT", 1015, u"", 33, 26, 92, 14, 0x50810080},
      {u"STATIC", -1, u"&Rep.:", 7, 30, 18, 8, 0x50020000},
      {u"BUTTON", 1012, u"Check1", 15, 50, 9, 9, 0x50010003},
      {u"STATIC", -1, u"Case Sensitive", 33, 50, 54, 9, 0x50020000},
      {u"BUTTON", 2, u"&Cancel", 7, 68, 40, 14, 0x50010000},
      {u"BUTTON", 1017, u"Replace &All", 55, 68, 40, 14, 0x50010000},
  };
  // Guards the indexing of t.items in the loop.
  ASSERT_EQ(t.items.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& it = t.items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(it.className, want[i].cls);
    EXPECT_EQ(it.id, want[i].id);
    // Even an empty caption must come back as text and not as a resource number.
    EXPECT_FALSE(it.text.isNumber);
    EXPECT_EQ(it.text.name, want[i].text);
    EXPECT_EQ(it.x, want[i].x);
    EXPECT_EQ(it.y, want[i].y);
    EXPECT_EQ(it.cx, want[i].cx);
    EXPECT_EQ(it.cy, want[i].cy);
    EXPECT_EQ(it.style, want[i].style);
    EXPECT_EQ(it.exStyle, 0u);
    // In a dialog template, creation data sits between one item and the next, so a misread length
    // here would also shift the items that follow.
    EXPECT_TRUE(it.creationData.empty());
  }
}

TEST(ResourcesLayout, EveryDialogFrame) {
  struct Frame {
    int id;
    DWORD style, exStyle;
    short cx, cy;
    std::u16string title;
    size_t items;
  };
  const Frame frames[] = {{IDD_ABOUT, 0x80C00040, 0x80000000, 153, 58, u"About Quillet", 3},
                          {IDD_FONT, 0x80C000C0, 0, 131, 95, u"Select Font", 9},
                          {IDD_FIND, 0x80C000C0, 0, 132, 71, u"Find", 5},
                          {IDD_REPLACE, 0x80C000C0, 0, 132, 89, u"Replace", 8},
                          {IDD_OPTIONS, 0x80C00040, 0, 148, 94, u"Options", 2},
                          {IDD_SELECT_WINDOW, 0x80C00040, 0, 130, 94, u"Select Window", 3}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.id);
    // A dialog that cannot be read gives a default template; the checks below then fail under the
    // traced id, and none of them indexes an item.
    res::DialogTemplate t = Dialog(f.id);
    EXPECT_EQ(t.style, f.style);
    EXPECT_EQ(t.exStyle, f.exStyle);
    EXPECT_EQ(t.cx, f.cx);
    EXPECT_EQ(t.cy, f.cy);
    EXPECT_EQ(t.title, f.title);
    EXPECT_EQ(t.faceName, u"System");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.items.size(), f.items);
  }
  // The About icon is the static's ordinal text.
  res::DialogTemplate about = Dialog(IDD_ABOUT);
  // Needed before the indexing below, since Dialog may hand back a template without items.
  ASSERT_EQ(about.items.size(), 3u);
  // The low bits, 3, are SS_ICON, which makes the static treat its text as the number of an icon.
  EXPECT_EQ(about.items[0].style, 0x50000003u);
  EXPECT_TRUE(about.items[0].text.isNumber);
  EXPECT_EQ(about.items[0].text.number, IDI_APP);
  EXPECT_EQ(about.items[1].style, 0x50020080u);
  // Combo and list boxes keep their exact bits.
  EXPECT_EQ(Dialog(IDD_FONT).items[4].style, 0x50210103u);
  EXPECT_EQ(Dialog(IDD_FONT).items[5].style, 0x50210803u);
  EXPECT_EQ(Dialog(IDD_SELECT_WINDOW).items[1].style, 0x50A10101u);
  // Ties the index to the list box, so the style checked just above is known to belong to that
  // control.
  EXPECT_EQ(Dialog(IDD_SELECT_WINDOW).items[1].className, u"LISTBOX");
}

TEST(ResourcesLayout, MenuTree) {
  // Type 4 is the menu proper. Its texts are the ones the Japanese set holds, which are in English
  // apart from the language of the set.
  auto data = res::Find(Num(4), Num(IDR_MENUBAR));
  ASSERT_TRUE(data.has_value());
  std::vector<res::MenuItem> menu;
  ASSERT_TRUE(res::ParseMenu(*data, menu));
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].text, u"Edit");
  EXPECT_EQ(menu[1].text, u"Menu");
  EXPECT_TRUE(menu[0].flags & MF_POPUP);
  const auto& edit = menu[0].children;
  ASSERT_EQ(edit.size(), 9u);
  EXPECT_EQ(edit[0].id, 40009u);
  EXPECT_EQ(edit[0].text, u"Undo\tCtrl+Z");
  // Separators take up a position, so they count in the sizes and indices used here: with this one
  // at 5, Move is at 6.
  EXPECT_TRUE(edit[5].flags & MF_SEPARATOR);
  EXPECT_EQ(edit[6].text, u"Move");
  // The child counts are asserted wherever the next lines index into the children, so a short
  // submenu ends the test instead of reading past its end.
  ASSERT_EQ(edit[6].children.size(), 4u);
  EXPECT_EQ(edit[6].children[1].text, u"Page Down\tCtrl+Down");
  EXPECT_EQ(edit[6].children[1].id, 40027u);
  ASSERT_EQ(edit[8].children.size(), 6u);
  EXPECT_TRUE(edit[8].children[3].flags & MF_SEPARATOR);
  EXPECT_EQ(edit[8].children[5].text, u"Repl Next\tCtrl+6");
  const auto& m = menu[1].children;
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[0].text, u"Window");
  ASSERT_EQ(m[0].children.size(), 5u);
  EXPECT_EQ(m[0].children[0].id, 40058u);
  EXPECT_EQ(m[0].children[4].text, u"Select...\tCtrl+W");
  EXPECT_EQ(m[2].children.size(), 3u);
  EXPECT_EQ(m[9].text, u"Exit");
  EXPECT_EQ(m[9].id, 40030u);
  // The mask picks out the state bits, since popups and separators rightly have other flags set.
  // The direct items of both popups must start enabled and unchecked.
  for (const auto& top : menu)
    for (const auto& item : top.children) EXPECT_EQ(item.flags & (MF_GRAYED | MF_CHECKED | MF_DISABLED), 0u);
}

TEST(ResourcesLayout, IconGroupHasTwo16ColourImages) {
  auto dir = res::Find(Num(14), Num(IDI_APP));
  ASSERT_TRUE(dir.has_value());
  // An icon group is a 6-byte header followed by 14 bytes per image, so the second entry starts at
  // offset 6 + 14 = 20, the base used for the 16 x 16 checks.
  ASSERT_EQ(dir->size(), 6u + 2 * 14);
  const uint8_t* d = dir->data();
  EXPECT_EQ(d[4], 2);                          // two images
  EXPECT_EQ(d[6], 32);                         // 32 x 32
  EXPECT_EQ(d[8], 16);                         // 16 colours
  EXPECT_EQ(d[6 + 6] | (d[6 + 7] << 8), 4);    // 4 bits per pixel
  EXPECT_EQ(d[20], 16);                        // 16 x 16
  EXPECT_EQ(d[20 + 6] | (d[20 + 7] << 8), 4);
  // Both stored sizes are asked for exactly, so each image has to come back unscaled.
  for (int want : {32, 16}) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(res::LoadIconImage(Num(IDI_APP), want, px, w, h));
    EXPECT_EQ(w, want);
    EXPECT_EQ(h, want);
    ASSERT_EQ(px.size(), size_t(want * want));
    int clear = 0, white = 0;
    for (uint32_t p : px) {
      // The top byte of a pixel is its alpha. Zero is fully transparent whatever the colour, while
      // 0xFFFFFFFF is opaque white.
      if ((p >> 24) == 0) ++clear;
      if (p == 0xFFFFFFFFu) ++white;
    }
    EXPECT_GT(clear, 0);   // the mask shows through around the page
    EXPECT_GT(white, 0);   // the page
    EXPECT_EQ(px[0] >> 24, 0u);  // top-left corner is outside the picture
  }
  std::vector<uint32_t> px;
  int w, h;
  // No 24-pixel image is stored. The call must still succeed with one of the two that are, and the
  // test leaves open which.
  EXPECT_TRUE(res::LoadIconImage(Num(IDI_APP), 24, px, w, h));
  EXPECT_TRUE(w == 32 || w == 16);
  EXPECT_FALSE(res::LoadIconImage(Num(999), 32, px, w, h));
}

TEST(ResourcesLayout, UnknownIdsFailCleanly) {
  // Cleared so that the code read below cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(4242), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // No resource has type 77, and that must be reported differently from the call above, where
  // dialogs exist but number 4242 does not.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(77)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // Supplies a valid address that FindResourceW never returned; LoadResource must answer null to
  // it.
  static int notAResource;
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_FALSE(res::Find(Num(5), Num(1)).has_value());
  // "#106" names the number.
  EXPECT_NE(FindResourceW(nullptr, u"#106", RT_DIALOG), nullptr);
  // Comparing handles shows that the number and its "#" spelling reach the same entry, and that a
  // null module means the executable's own.
  EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG),
            FindResourceW(nullptr, u"#106", RT_DIALOG));
}
