// The registry store: keys as paths, values as type plus raw bytes, and its file format.
//   file  = "QREG" | version u32 (1) | body length u32 | FNV-1a of the body u32 | body
//   body  = key count u32 | keys
//   key   = path (u32 units, UTF-16LE) | value count u32 | values
//   value = name (u32 units, UTF-16LE) | type u32 | data (u32 bytes)
// All integers little endian. A file that breaks any of this reads as no store at all.
#pragma once
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plat::registry {

struct Value {
  std::u16string name;  // "" is the key's default value
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

struct Key {
  std::u16string path;  // "HKEY_CURRENT_USER\Software\..." in the case it was created with
  std::vector<Value> values;
};

// Invariants (check()): no two keys whose paths compare equal without case; within a key no two
// values whose names do; every path is non-empty, has no empty segment, and every parent of a
// key's path is itself a key unless it is a root.
struct Store {
  std::vector<Key> keys;

  Key* FindKey(const std::u16string& path);
  const Key* FindKey(const std::u16string& path) const;
  // Creates the key and its missing parents; true when the key itself was new.
  bool CreateKey(const std::u16string& path);
  // Removes the key and everything below it; false when it did not exist.
  bool DeleteKey(const std::u16string& path);
  static Value* FindValue(Key& k, const std::u16string& name);
  bool check() const;
};

// Paths and names compare without case (the device's rule), keeping the case they were made with.
bool SameName(const std::u16string& a, const std::u16string& b);

// Reads a store image. False (and an empty store) when it is damaged in any way.
bool ParseStore(std::span<const uint8_t> bytes, Store& out);
std::vector<uint8_t> SerializeStore(const Store& store);

}  // namespace plat::registry
