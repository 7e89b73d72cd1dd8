// The registry store's data structure and file format (the parser takes hostile bytes).
#include "kernel/registry_store.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "kernel/strings.h"

namespace plat::registry {
namespace {

// Holds the registry as a flat list of path-named keys and converts it to and from a checksummed
// byte image. Lookups are linear scans that ignore case, and the tree exists only in the paths, so
// creating a key adds its ancestors and deleting one sweeps out everything below it. Loading goes
// through header, length, checksum, body and then check(), and the caller's store is filled only
// after all of them pass. Saving builds the body first, because the header carries its length and
// checksum.
constexpr uint8_t kMagic[4] = {'Q', 'R', 'E', 'G'};
constexpr uint32_t kVersion = 1;
// Magic, version, body length and checksum, four bytes each; the length field does not count these
// 16 bytes.
constexpr size_t kHeader = 16;

uint32_t Fnv(std::span<const uint8_t> b) {
  uint32_t h = 2166136261u;
  for (uint8_t c : b) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

using plat::kernel::FoldCase;

bool IsRoot(const std::u16string& p) { return p.find(u'\\') == std::u16string::npos; }

// The separator test keeps siblings apart: "R\Soft" is a parent of "R\Soft\A" but not of
// "R\Software", whose character at that position is 'w'.
bool IsPrefixKey(const std::u16string& parent, const std::u16string& child) {
  if (child.size() <= parent.size() || child[parent.size()] != u'\\') return false;
  return SameName(parent, child.substr(0, parent.size()));
}

class In {
 public:
  explicit In(std::span<const uint8_t> b) : b_(b) {}
  // Cleared by the first read that does not fit and never set again, so a caller may read several
  // fields before testing it.
  bool ok = true;
  size_t left() const { return b_.size() - pos_; }
  uint32_t U32() {
    if (left() < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = b_[pos_] | (b_[pos_ + 1] << 8) | (b_[pos_ + 2] << 16) | (uint32_t(b_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  std::u16string Str() {
    uint32_t n = U32();
    // Dividing the bytes left, rather than doubling n, keeps a huge count from wrapping past the
    // test. It also runs before the allocation below.
    if (!ok || n > left() / 2) {
      ok = false;
      return {};
    }
    std::u16string s(n, u'\0');
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(b_[pos_ + 2 * i] | (b_[pos_ + 2 * i + 1] << 8));
    pos_ += 2 * size_t(n);
    return s;
  }
  std::vector<uint8_t> Bytes() {
    uint32_t n = U32();
    if (!ok || n > left()) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> v(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return v;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

void PutU32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length prefix counts UTF-16 units, not bytes: a three-character name takes 4 + 6 bytes.
void PutStr(std::vector<uint8_t>& o, const std::u16string& s) {
  PutU32(o, static_cast<uint32_t>(s.size()));
  for (char16_t c : s) {
    o.push_back(static_cast<uint8_t>(c));
    o.push_back(static_cast<uint8_t>(c >> 8));
  }
}

bool ValidPath(const std::u16string& p) {
  if (p.empty() || p.front() == u'\\' || p.back() == u'\\') return false;
  return p.find(u"\\\\") == std::u16string::npos;
}

}  // namespace

bool SameName(const std::u16string& a, const std::u16string& b) { return plat::kernel::SameNoCase(a, b); }

// The pointer goes into the keys vector, so creating or deleting a key can invalidate it.
Key* Store::FindKey(const std::u16string& path) {
  for (Key& k : keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

const Key* Store::FindKey(const std::u16string& path) const {
  for (const Key& k : keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

// Walks the path one separator at a time. For "R\A\B" it looks up "R\A", then "R\A\B"; the root
// "R" is never stored, and a path with no separator creates nothing and returns false.
bool Store::CreateKey(const std::u16string& path) {
  bool created = false;
  // Every ancestor below the root, then the key itself.
  size_t pos = path.find(u'\\');
  while (pos != std::u16string::npos) {
    pos = path.find(u'\\', pos + 1);
    std::u16string prefix = path.substr(0, pos);
    if (!FindKey(prefix)) {
      keys.push_back(Key{prefix, {}});
      created = true;
    } else {
      // Only the last round, which handles the full path, may decide the result; a parent created
      // earlier must not make an existing key look new.
      created = false;
    }
  }
  return created;
}

// Descendants have to go together with the key, or check() would find keys without a parent and
// the saved image would not load again.
bool Store::DeleteKey(const std::u16string& path) {
  if (!FindKey(path)) return false;
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [&](const Key& k) { return SameName(k.path, path) || IsPrefixKey(path, k.path); }),
             keys.end());
  return true;
}

Value* Store::FindValue(Key& k, const std::u16string& name) {
  for (Value& v : k.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// Names hashed and compared by their folded form, without copies: a store of any size is
// checked in one pass (it is checked on every read, at start-up too).
struct FoldHash {
  // Folds each character before mixing it in, because names that FoldEq treats as equal must also
  // hash equal; otherwise duplicates differing in case would go unnoticed.
  size_t operator()(std::u16string_view s) const {
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : s) h = (h ^ FoldCase(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
struct FoldEq {
  bool operator()(std::u16string_view a, std::u16string_view b) const { return plat::kernel::SameNoCase(a, b); }
};
using NameSet = std::unordered_set<std::u16string_view, FoldHash, FoldEq>;

// The sets hold views into the keys' own strings, which works because nothing here changes the
// store while they exist.
bool Store::check() const {
  NameSet paths;
  paths.reserve(keys.size());
  NameSet names;
  for (const Key& k : keys) {
    if (!ValidPath(k.path) || IsRoot(k.path)) return false;
    if (!paths.insert(k.path).second) return false;
    // A single value cannot clash with another, so the set is left alone for such keys.
    if (k.values.size() < 2) continue;
    names.clear();
    for (const Value& v : k.values)
      if (!names.insert(v.name).second) return false;
  }
  // Parents are tested in a second pass because a child may come before its parent in the list.
  // For "R\A\B" the parent "R\A" must be present; for "R\A" the parent is the root, which has no
  // separator and is skipped.
  for (const Key& k : keys) {
    std::u16string_view parent = std::u16string_view(k.path).substr(0, k.path.rfind(u'\\'));
    if (parent.find(u'\\') != std::u16string_view::npos && !paths.count(parent)) return false;
  }
  return true;
}

// Empties out first and fills it only at the end, so every failing return leaves an empty store.
bool ParseStore(std::span<const uint8_t> bytes, Store& out) {
  out.keys.clear();
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0) return false;
  In h(bytes.subspan(4, 12));
  uint32_t version = h.U32(), length = h.U32(), sum = h.U32();
  if (version != kVersion || length != bytes.size() - kHeader) return false;
  auto body = bytes.subspan(kHeader);
  if (Fnv(body) != sum) return false;
  In in(body);
  uint32_t keyCount = in.U32();
  Store s;
  // Each key takes at least 8 bytes: a count bounded by the bytes left cannot make us allocate wildly.
  if (!in.ok || keyCount > in.left() / 8) return false;
  for (uint32_t i = 0; i < keyCount && in.ok; ++i) {
    Key k;
    k.path = in.Str();
    uint32_t valueCount = in.U32();
    // A value takes at least 12 bytes: name length, type and data length, four each.
    if (!in.ok || valueCount > in.left() / 12) return false;
    for (uint32_t j = 0; j < valueCount && in.ok; ++j) {
      Value v;
      v.name = in.Str();
      v.type = in.U32();
      v.data = in.Bytes();
      k.values.push_back(std::move(v));
    }
    s.keys.push_back(std::move(k));
  }
  // Bytes left over after the last key are refused too, so the counts must account for the whole
  // body.
  if (!in.ok || in.left() != 0 || !s.check()) return false;
  out = std::move(s);
  return true;
}

// Writes keys and values in list order without calling check(). An empty store gives 20 bytes: the
// header and a zero key count.
std::vector<uint8_t> SerializeStore(const Store& store) {
  std::vector<uint8_t> body;
  PutU32(body, static_cast<uint32_t>(store.keys.size()));
  for (const Key& k : store.keys) {
    PutStr(body, k.path);
    PutU32(body, static_cast<uint32_t>(k.values.size()));
    for (const Value& v : k.values) {
      PutStr(body, v.name);
      PutU32(body, v.type);
      PutU32(body, static_cast<uint32_t>(v.data.size()));
      body.insert(body.end(), v.data.begin(), v.data.end());
    }
  }
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  PutU32(out, kVersion);
  PutU32(out, static_cast<uint32_t>(body.size()));
  PutU32(out, Fnv(body));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace plat::registry
