// The resource reader: the .res image windres makes (a sequence of RESOURCEHEADERs), and the
// standard layouts inside it (string blocks, dialog templates, menus, icons). Every reader
// takes a byte span and checks every read against it: damaged data fails, never overreads.
#include "kernel/resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/utf.h"

namespace plat::resources {
namespace {

// Reads a compiled resource image and serves lookups, parsed dialogs, menus and icons, and the
// Win32 resource calls from it. RegisterModule splits the image into entries once; lookups then
// scan that list and hand out spans or pointers into the registered bytes, not copies. The layout
// parsers share one cursor class that remembers its first failure, so they read runs of fields and
// test once. A Win32 resource handle is the address of an entry in the list, so registration has
// to come before the first lookup.
constexpr uint16_t kJapanese = 1041, kEnglish = 1033;

// Bounds-checked little-endian reading over a span.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> d, size_t pos = 0) : d_(d), pos_(pos) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t left() const { return pos_ <= d_.size() ? d_.size() - pos_ : 0; }
  // The end of the span itself is a valid target, since an empty remainder is legal. A failed seek
  // leaves the position where it was but marks the reader as failed.
  void Seek(size_t p) {
    if (p > d_.size()) ok_ = false;
    else pos_ = p;
  }
  // Rounds up to a multiple of four counted from the start of the span, so 5 becomes 8 and 8
  // stays. Each span must therefore begin where its format starts counting.
  void AlignDword() { Seek((pos_ + 3) & ~size_t(3)); }
  uint8_t U8() {
    if (!ok_ || left() < 1) return Fail();
    return d_[pos_++];
  }
  uint16_t U16() {
    if (!ok_ || left() < 2) return Fail();
    uint16_t v = static_cast<uint16_t>(d_[pos_] | (d_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!ok_ || left() < 4) return Fail();
    uint32_t v = d_[pos_] | (d_[pos_ + 1] << 8) | (d_[pos_ + 2] << 16) | (uint32_t(d_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  // A zero-terminated UTF-16 string.
  std::u16string Str() {
    std::u16string s;
    for (;;) {
      uint16_t c = U16();
      if (!ok_ || c == 0) return s;
      s += static_cast<char16_t>(c);
    }
  }
  // 0xFFFF + ordinal, or a string.
  Id IdOrString() {
    // The two bytes are only peeked at: for a string they are its first character, and Str() has
    // to read them again.
    Id id;
    if (left() >= 2 && d_[pos_] == 0xFF && d_[pos_ + 1] == 0xFF) {
      U16();
      id.isNumber = true;
      id.number = U16();
    } else {
      id.isNumber = false;
      id.name = Str();
    }
    return id;
  }
  // Menu and class fields of a dialog: 0 none, 0xFFFF + ordinal, or a string.
  Id OptionalIdOrString() {
    Id id;
    if (left() >= 2 && d_[pos_] == 0 && d_[pos_ + 1] == 0) {
      U16();
      id.isNumber = false;  // empty name: none
      return id;
    }
    return IdOrString();
  }
  std::span<const uint8_t> Bytes(size_t n) {
    if (!ok_ || left() < n) {
      ok_ = false;
      return {};
    }
    auto s = d_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  // Returns zero for all the integer readers and makes the failure permanent, so a later read
  // cannot succeed at a wrong position.
  uint8_t Fail() {
    ok_ = false;
    return 0;
  }
  std::span<const uint8_t> d_;
  size_t pos_;
  bool ok_ = true;
};

// A number never matches a name, which is why IdFrom turns "#102" into a number before any
// comparison.
bool SameId(const Id& a, const Id& b) {
  if (a.isNumber != b.isNumber) return false;
  if (a.isNumber) return a.number == b.number;
  return plat::kernel::SameNoCase(a.name, b.name);
}

Id Number(uint16_t n) {
  Id id;
  id.number = n;
  return id;
}

// The registered module. Entries point into the caller's bytes, which live for the process.
struct Module {
  std::mutex lock;
  std::span<const uint8_t> image;
  std::vector<Entry> entries;  // parsed from image
};

Module& TheModule() {
  static Module m;
  return m;
}

// The lock covers only fetching the reference, not the caller's scan, so the list must stay
// unchanged while anyone walks it.
const std::vector<Entry>& Entries() {
  Module& m = TheModule();
  std::lock_guard<std::mutex> g(m.lock);
  return m.entries;
}

// The user's language first; the Japanese set holds what exists once (icon, accelerators).
const Entry* FindEntry(const Id& type, const Id& name) {
  const uint16_t wanted = Language();
  const Entry *japanese = nullptr, *any = nullptr;
  for (const Entry& e : Entries()) {
    if (!SameId(e.type, type) || !SameId(e.name, name)) continue;
    if (e.language == wanted) return &e;
    if (e.language == kJapanese && !japanese) japanese = &e;
    if (!any) any = &e;
  }
  return japanese ? japanese : any;
}

bool TypeExists(const Id& type) {
  for (const Entry& e : Entries())
    if (SameId(e.type, type)) return true;
  return false;
}

char g_moduleTag;  // its address is the module handle

// Null counts as the program's own module, as in the Win32 calls.
bool IsOwnModule(HMODULE h) { return h == nullptr || h == ModuleHandle(); }

// Resource string ids for the menu-item text and class ordinals.
std::u16string ClassFromOrdinal(uint16_t n) {
  switch (n) {
    case 0x80: return u"BUTTON";
    case 0x81: return u"EDIT";
    case 0x82: return u"STATIC";
    case 0x83: return u"LISTBOX";
    case 0x84: return u"SCROLLBAR";
    case 0x85: return u"COMBOBOX";
    // An ordinal outside the six standard controls keeps its number as text: 0x86 becomes "#134".
    default: return u"#" + utf::ToUtf16(std::to_string(n));
  }
}

constexpr int kMaxMenuDepth = 16;
constexpr DWORD kDsSetFont = 0x40, kDsShellFont = 0x48;

// Reads one menu level up to the item flagged MF_END. A popup's children follow it directly in the
// data, so the recursive call continues on the same reader and leaves it at the popup's next
// sibling.
bool ParseMenuItems(Reader& r, std::vector<MenuItem>& out, int depth) {
  // Limits the recursion, since nesting depth comes from the data; the top level is depth 0.
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    MenuItem item;
    uint16_t flags = r.U16();
    if (!r.ok()) return false;
    // Popup items carry no id field; reading one would swallow the first character of the text.
    if (!(flags & MF_POPUP)) item.id = r.U16();
    item.text = r.Str();
    if (!r.ok()) return false;
    // MF_END only marks the end of a level in the file, so it is not passed on to the caller.
    item.flags = flags & ~static_cast<UINT>(MF_END);
    // The format stores a separator as an item with no id and no text, so the flag has to be added
    // here.
    if (!(flags & MF_POPUP) && item.id == 0 && item.text.empty()) item.flags |= MF_SEPARATOR;
    if (flags & MF_POPUP) {
      if (!ParseMenuItems(r, item.children, depth + 1)) return false;
    }
    out.push_back(std::move(item));
    if (flags & MF_END) return true;
    if (out.size() > 4096) return false;
  }
}

// The extended template (DIALOGEX): the same record with help ids and wider fields.
bool ParseDialogEx(Reader& r, DialogTemplate& out) {
  r.U16();  // version
  r.U16();  // signature
  r.U32();  // help id
  // The extended style comes first here, the reverse of the plain template.
  out.exStyle = r.U32();
  out.style = r.U32();
  uint16_t count = r.U16();
  out.x = static_cast<short>(r.U16());
  out.y = static_cast<short>(r.U16());
  out.cx = static_cast<short>(r.U16());
  out.cy = static_cast<short>(r.U16());
  out.menu = r.OptionalIdOrString();
  out.windowClass = r.OptionalIdOrString();
  out.title = r.Str();
  // The test comes down to bit 0x40: a style with 0x48 has the font fields, one with only 0x08
  // does not. A wrong answer here would shift every field that follows.
  if ((out.style & kDsShellFont) & kDsSetFont) {
    out.pointSize = r.U16();
    r.U16();  // weight
    r.U8();   // italic
    r.U8();   // charset
    out.faceName = r.Str();
  }
  if (!r.ok()) return false;
  for (uint16_t i = 0; i < count; ++i) {
    r.AlignDword();
    DialogItem it;
    r.U32();  // help id
    it.exStyle = r.U32();
    it.style = r.U32();
    it.x = static_cast<short>(r.U16());
    it.y = static_cast<short>(r.U16());
    it.cx = static_cast<short>(r.U16());
    it.cy = static_cast<short>(r.U16());
    it.id = static_cast<int32_t>(r.U32());
    Id cls = r.IdOrString();
    it.className = cls.isNumber ? ClassFromOrdinal(cls.number) : cls.name;
    it.text = r.IdOrString();
    uint16_t extra = r.U16();
    auto data = r.Bytes(extra);
    it.creationData.assign(data.begin(), data.end());
    if (!r.ok()) return false;
    out.items.push_back(std::move(it));
  }
  return true;
}

}  // namespace

// Null or zero-sized data registers an empty image with no entries. Parsing is done before the
// lock is taken, so the lock only covers the swap of both fields.
void RegisterModule(const void* data, size_t size) {
  std::span<const uint8_t> image;
  if (data && size) image = {static_cast<const uint8_t*>(data), size};
  std::vector<Entry> parsed = Parse(image);
  Module& m = TheModule();
  std::lock_guard<std::mutex> g(m.lock);
  m.image = image;
  m.entries = std::move(parsed);
}

std::span<const uint8_t> ModuleImage() {
  Module& m = TheModule();
  std::lock_guard<std::mutex> g(m.lock);
  return m.image;
}

HINSTANCE ModuleHandle() { return reinterpret_cast<HINSTANCE>(&g_moduleTag); }

// Accepts both Win32 forms: a small integer carried in the pointer, or a zero-terminated string. A
// null pointer counts as the number 0.
Id IdFrom(LPCWSTR p) {
  Id id;
  if (IS_INTRESOURCE(p)) {
    id.number = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
    return id;
  }
  std::u16string s;
  for (const WCHAR* q = p; *q; ++q) s += *q;
  // "#102" names the number 102.
  if (s.size() > 1 && s[0] == u'#') {
    uint32_t v = 0;
    // At most five digits after '#', so v cannot overflow. "#70000" passes this test but exceeds
    // 0xFFFF, and so stays a name.
    bool digits = s.size() <= 6;
    for (size_t i = 1; i < s.size() && digits; ++i) {
      if (s[i] < u'0' || s[i] > u'9') digits = false;
      else v = v * 10 + (s[i] - u'0');
    }
    if (digits && v <= 0xFFFF) {
      id.number = static_cast<uint16_t>(v);
      return id;
    }
  }
  id.isNumber = false;
  id.name = std::move(s);
  return id;
}

// Walks the image record by record and stops at the first one that does not fit, keeping the
// entries before it. The entries' data spans point into res, so its bytes must outlive them.
std::vector<Entry> Parse(std::span<const uint8_t> res) {
  std::vector<Entry> out;
  size_t pos = 0;
  while (pos + 8 <= res.size()) {
    Reader r(res, pos);
    uint32_t dataSize = r.U32();
    uint32_t headerSize = r.U32();
    // Both sizes are compared with what remains by subtraction, so large values cannot wrap a sum.
    // This test must come first, because the next one subtracts headerSize.
    if (headerSize < 16 || headerSize > res.size() - pos) break;
    if (dataSize > res.size() - pos - headerSize) break;
    // The header gets a reader of its own, starting after the two size fields, so a type or name
    // without a terminator cannot run on into the resource data.
    Reader h(res.subspan(pos, headerSize), 8);
    Entry e;
    e.type = h.IdOrString();
    e.name = h.IdOrString();
    h.AlignDword();
    h.U32();  // data version
    h.U16();  // memory flags
    e.language = h.U16();
    if (!h.ok()) break;
    e.data = res.subspan(pos + headerSize, dataSize);
    // The leading empty entry (type 0) marks a 32-bit .res file; it holds nothing.
    if (!(e.type.isNumber && e.type.number == 0)) out.push_back(std::move(e));
    size_t next = pos + headerSize + dataSize;
    // Records start on four-byte boundaries: a 32-byte header with 5 bytes of data ends at 37, and
    // the next record begins at 40.
    next = (next + 3) & ~size_t(3);
    if (next <= pos) break;
    pos = next;
  }
  return out;
}

uint16_t Language() {
  return settings::Language() == settings::UiLanguage::Other ? kEnglish : kJapanese;
}

std::optional<std::span<const uint8_t>> Find(const Id& type, const Id& name) {
  if (const Entry* e = FindEntry(type, name)) return e->data;
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> FindIn(const Id& type, const Id& name, uint16_t language) {
  for (const Entry& e : Entries())
    if (e.language == language && SameId(e.type, type) && SameId(e.name, name)) return e.data;
  return std::nullopt;
}

// Parses either template form and resets out on every failure, so a caller never sees a partial
// dialog.
bool ParseDialog(std::span<const uint8_t> data, DialogTemplate& out) {
  out = DialogTemplate{};
  Reader r(data);
  // Version 1 followed by 0xFFFF marks the extended form. The bytes are tested directly in data,
  // so the reader is still at the start when ParseDialogEx reads them.
  if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
    bool ok = ParseDialogEx(r, out) && r.ok();
    if (!ok) out = DialogTemplate{};
    return ok;
  }
  out.style = r.U32();
  out.exStyle = r.U32();
  uint16_t count = r.U16();
  out.x = static_cast<short>(r.U16());
  out.y = static_cast<short>(r.U16());
  out.cx = static_cast<short>(r.U16());
  out.cy = static_cast<short>(r.U16());
  out.menu = r.OptionalIdOrString();
  out.windowClass = r.OptionalIdOrString();
  out.title = r.Str();
  if (out.style & kDsSetFont) {
    out.pointSize = r.U16();
    out.faceName = r.Str();
  }
  if (!r.ok()) {
    out = DialogTemplate{};
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Items are aligned before each one rather than after, so the last item needs no padding
    // behind it.
    r.AlignDword();
    DialogItem it;
    it.style = r.U32();
    it.exStyle = r.U32();
    it.x = static_cast<short>(r.U16());
    it.y = static_cast<short>(r.U16());
    it.cx = static_cast<short>(r.U16());
    it.cy = static_cast<short>(r.U16());
    // The id has 16 bits in this form; going through int16_t turns 0xFFFF into -1, the value the
    // extended form stores in full.
    it.id = static_cast<int16_t>(r.U16());
    Id cls = r.IdOrString();
    it.className = cls.isNumber ? ClassFromOrdinal(cls.number) : cls.name;
    it.text = r.IdOrString();
    uint16_t extra = r.U16();
    auto bytes = r.Bytes(extra);
    it.creationData.assign(bytes.begin(), bytes.end());
    if (!r.ok()) {
      out = DialogTemplate{};
      return false;
    }
    out.items.push_back(std::move(it));
  }
  return true;
}

bool ParseMenu(std::span<const uint8_t> data, std::vector<MenuItem>& out) {
  out.clear();
  Reader r(data);
  uint16_t version = r.U16();
  uint16_t headerSize = r.U16();
  if (!r.ok() || version != 0) return false;
  // The header size counts the extra bytes after these first two fields, so 0 means the items
  // start at offset 4.
  r.Seek(r.pos() + headerSize);
  if (!r.ok() || !ParseMenuItems(r, out, 0)) {
    out.clear();
    return false;
  }
  return true;
}

// Works in two steps: the group directory (type 14) names the candidate images, and the chosen one
// (type 3) is decoded to top-down ARGB. The outputs stay empty and zero unless the whole decode
// succeeds.
bool LoadIconImage(const Id& group, int want, std::vector<uint32_t>& argb, int& width, int& height) {
  argb.clear();
  width = height = 0;
  auto dir = Find(Number(14), group);
  if (!dir) return false;
  Reader g(*dir);
  g.U16();
  uint16_t type = g.U16();
  uint16_t count = g.U16();
  if (!g.ok() || type != 1 || count == 0) return false;
  int bestId = -1, bestScore = 1 << 30, bestBits = 0;
  for (uint16_t i = 0; i < count; ++i) {
    int w = g.U8();
    g.U8();  // height
    g.U8();  // colours
    g.U8();
    g.U16();  // planes
    int bits = g.U16();
    g.U32();  // bytes
    uint16_t id = g.U16();
    if (!g.ok()) break;
    // The width field is a single byte, so 256 is stored as 0.
    if (w == 0) w = 256;
    // Nearest size; among equals, the deeper colour.
    int score = std::abs(w - want) * 2 + (w < want ? 1 : 0);
    if (score < bestScore || (score == bestScore && bits > bestBits)) {
      bestScore = score;
      bestId = id;
      bestBits = bits;
    }
  }
  if (bestId < 0) return false;
  auto img = Find(Number(3), Number(static_cast<uint16_t>(bestId)));
  if (!img) return false;
  Reader r(*img);
  uint32_t hdr = r.U32();
  int32_t w = static_cast<int32_t>(r.U32());
  int32_t h2 = static_cast<int32_t>(r.U32());
  r.U16();  // planes
  uint16_t bpp = r.U16();
  uint32_t compression = r.U32();
  r.U32();
  r.U32();
  r.U32();
  uint32_t clrUsed = r.U32();
  // An icon's bitmap header gives the height of colour rows and mask rows together, so it must be
  // even; 64 means a 32-pixel icon. The size limits also keep the arithmetic below small.
  if (!r.ok() || hdr < 40 || compression != 0 || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || (h2 & 1)) return false;
  int h = h2 / 2;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  r.Seek(hdr);
  // A zero colour count means the full palette for the depth, such as 16 entries at 4 bits.
  uint32_t palSize = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
  if (palSize > 256) return false;
  // Always 256 entries, so a pixel index beyond the stored palette gives black instead of reading
  // past the array.
  std::vector<uint32_t> palette(256, 0);
  for (uint32_t i = 0; i < palSize; ++i) {
    uint8_t b = r.U8(), gg = r.U8(), rr = r.U8();
    r.U8();
    palette[i] = (uint32_t(rr) << 16) | (uint32_t(gg) << 8) | b;
  }
  // Rows are padded to 32 bits: 20 pixels at 4 bits are 80 bits, which take 12 bytes. The mask has
  // one bit per pixel and the same padding.
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  size_t maskStride = ((size_t(w) + 31) / 32) * 4;
  auto xorBits = r.Bytes(stride * h);
  auto andBits = r.Bytes(maskStride * h);
  // Also catches a failed seek or palette read: the reader stays failed, so the colour bits come
  // back empty and the image is refused.
  if (!r.ok()) {
    // Some writers leave the mask out of 32-bit images.
    if (bpp != 32 || xorBits.empty()) return false;
    andBits = {};
  }
  std::vector<uint32_t> px(size_t(w) * h);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom up, so output row 0 comes from the last stored row.
    const uint8_t* row = xorBits.data() + stride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = 0, a = 255;
      switch (bpp) {
        // The leftmost pixel is in the highest bit, and in the 4-bit case below in the high half
        // of the byte.
        case 1: rgb = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: rgb = palette[(x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4)]; break;
        case 8: rgb = palette[row[x]]; break;
        case 24: rgb = row[x * 3] | (row[x * 3 + 1] << 8) | (uint32_t(row[x * 3 + 2]) << 16); break;
        case 32:
          rgb = row[x * 4] | (row[x * 4 + 1] << 8) | (uint32_t(row[x * 4 + 2]) << 16);
          a = row[x * 4 + 3];
          if (a) anyAlpha = true;
          break;
      }
      if (bpp != 32 && !andBits.empty()) {
        const uint8_t* mrow = andBits.data() + maskStride * (h - 1 - y);
        // A set mask bit means transparent.
        if ((mrow[x / 8] >> (7 - x % 8)) & 1) a = 0;
      }
      px[size_t(y) * w + x] = (a << 24) | rgb;
    }
  }
  // An alpha channel that is zero everywhere would make the icon invisible, so it is taken as
  // unused. Without a mask either, every pixel becomes opaque.
  if (bpp == 32 && !anyAlpha) {
    // No alpha channel in use: the mask decides.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t& p = px[size_t(y) * w + x];
        bool clear = false;
        if (!andBits.empty()) clear = (andBits[maskStride * (h - 1 - y) + x / 8] >> (7 - x % 8)) & 1;
        p = (p & 0xFFFFFF) | (clear ? 0 : 0xFF000000u);
      }
  }
  argb = std::move(px);
  width = w;
  height = h;
  return true;
}

}  // namespace plat::resources

// ---- the Win32 resource calls ----
using namespace plat::resources;

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!IsOwnModule(hModule)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (!lpName || !lpType) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Id type = IdFrom(lpType), name = IdFrom(lpName);
  if (const Entry* e = FindEntry(type, name)) return reinterpret_cast<HRSRC>(const_cast<Entry*>(e));
  // A second scan tells a missing type from a missing name, so callers get the matching error
  // code.
  SetLastError(TypeExists(type) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

namespace {
// Compares addresses without dereferencing the handle, so a handle that is not from FindResourceW
// is rejected before it is used.
bool IsEntry(HRSRC h) {
  for (const Entry& e : Entries())
    if (reinterpret_cast<const Entry*>(h) == &e) return true;
  return false;
}
}  // namespace

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (!IsOwnModule(hModule) || !hResInfo || !IsEntry(hResInfo)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const Entry* e = reinterpret_cast<const Entry*>(hResInfo);
  // An empty resource still gets a handle: its position in the image.
  return const_cast<uint8_t*>(e->data.data());
}

// LoadResource already returns the address of the data, so there is nothing left to lock.
LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

// An empty resource also returns 0, but without setting an error.
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (!IsOwnModule(hModule) || !hResInfo || !IsEntry(hResInfo)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<const Entry*>(hResInfo)->data.size());
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Ends the buffer with an empty string when it has room for one; at size 0 the buffer is meant
  // to receive a pointer and is left alone.
  auto fail = [&](DWORD err) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    SetLastError(err);
    return 0;
  };
  if (!IsOwnModule(hInstance)) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  if (uID > 0xFFFF) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  Id block;
  // Strings are stored in blocks of 16, numbered from 1. Id 102 is in block 7 (102 / 16 = 6, plus
  // 1) at index 6, so six strings are skipped below.
  block.number = static_cast<uint16_t>((uID >> 4) + 1);
  const Entry* e = FindEntry(Number(6), block);
  if (!e) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  std::span<const uint8_t> d = e->data;
  size_t pos = 0;
  for (UINT i = 0; i < (uID & 15); ++i) {
    if (pos + 2 > d.size()) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    size_t len = d[pos] | (d[pos + 1] << 8);
    // May step past the end of the block; the test before the next read catches that.
    pos += 2 + len * 2;
  }
  if (pos + 2 > d.size()) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  size_t len = d[pos] | (d[pos + 1] << 8);
  pos += 2;
  if (len > (d.size() - pos) / 2) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  // Unused slots in a block are stored with length 0, so an empty string is reported as not found.
  if (len == 0) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  const uint8_t* text = d.data() + pos;
  if (cchBufferMax == 0) {
    // The caller gets a read-only pointer to the text in the image (not terminated).
    const void* p = text;
    // The buffer must have room for a pointer here. Copying its bytes makes no demand on the
    // alignment of lpBuffer.
    std::memcpy(lpBuffer, &p, sizeof p);
    return static_cast<int>(len);
  }
  // Truncates to leave room for the terminator: ten characters into a buffer of five copies four
  // and returns 4.
  size_t n = std::min(len, static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(lpBuffer, text, n * 2);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}
