// Recovery copies on disk: the file format, the names that say who holds a copy, and whether
// the process that holds one still runs.
//
// A copy file, little endian:
//   0   8  magic "QLRCOPY1"
//   8   4  tag (the caller's)
//   12  4  writer pid
//   16  8  writer start, clock ticks since boot
//   24  8  written, FILETIME (100 ns since 1601, UTC)
//   32 16  boot id of the writer's system
//   48  4  path units (0..259)
//   52  4  identity bytes n (0..256)
//   56  8  text units
//   64  n  identity of the document's file as the writer last loaded or saved it: when n is 40,
//          known (1) 4, volume 4, index high 4, index low 4, size high 4, size low 4,
//          write time 8, change time 8 (FILETIMEs); anything else is an unknown identity
//   64+n   path, then text: UTF-16LE units
//   end 4  CRC-32 of every byte before it
// Anything else (another size, a bad sum, a path with a zero unit) is not a copy.
//
// Names in the folder: "<holder>-<k>.qrc", where holder is "<boot8>-<pid>-<start>" of the
// process holding it (k 0 is its own copy, the others are claimed), "free-<hex>.qrc" for copies
// nobody holds, and ".tmp-<holder>-<hex>" for copies being written. A copy is an orphan when it is free or
// its holder has ended.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::recovery {

constexpr size_t kHeaderBytes = 64;
constexpr size_t kMaxPathUnits = 259;

struct Holder {
  std::array<uint8_t, 16> boot{};
  pid_t pid = 0;
  uint64_t start = 0;
  bool operator==(const Holder&) const = default;
};

// The fields an external-change check compares.
struct DiskIdentity {
  uint32_t volume = 0;
  uint32_t indexHigh = 0, indexLow = 0;
  uint32_t sizeHigh = 0, sizeLow = 0;
  uint64_t writeTime = 0, changeTime = 0;  // FILETIMEs
  bool operator==(const DiskIdentity&) const = default;
};

constexpr size_t kIdentityBytes = 40;
constexpr size_t kMaxIdentityBytes = 256;

struct CopyHeader {
  uint32_t tag = 0;
  Holder writer;
  uint64_t written = 0;  // FILETIME
  std::u16string path;
  std::optional<DiskIdentity> disk;  // none: unknown (an unnamed document, or an older copy)
};

struct Copy {
  CopyHeader header;
  std::u16string text;
};

// The bytes before the text for a copy of textUnits units (the path must be valid: <= 259
// units, no zero).
std::string EncodeHeader(const CopyHeader& h, uint64_t textUnits);
// A whole copy file in memory (tests, fuzz seeds).
std::string Encode(const CopyHeader& h, std::u16string_view text);
// Parses a whole copy file; nullopt for anything that is not exactly one.
std::optional<Copy> Decode(std::string_view bytes);
// CRC-32 continued over more bytes (start with 0).
uint32_t Crc(uint32_t crc, const void* data, size_t n);

// This process, and whether a holder still runs on this system.
const Holder& Self();
bool Alive(const Holder& h);
// Clock ticks since boot at which pid started; 0 when there is no such process.
uint64_t StartTicks(pid_t pid);

// "<boot8>-<pid>-<start>"
std::string HolderName(const Holder& h);
// The copy name "<holder>-<k>.qrc".
std::string CopyName(const Holder& h, unsigned k);
struct ParsedName {
  bool free = false;          // "free-<hex>.qrc"
  std::string holderBoot8;    // otherwise: the holder
  pid_t pid = 0;
  uint64_t start = 0;
  unsigned k = 0;
};
// nullopt for names that are no copy of ours (temporary files, strangers).
std::optional<ParsedName> ParseName(std::string_view name);
// True when the name is a copy nobody running holds.
bool IsOrphan(const ParsedName& n);

// The folder: $XDG_STATE_HOME/quillet/recovery (default ~/.local/state/...); made 0700 when
// missing. Empty when it is not ours, not a folder, a link or of another mode.
std::string Folder();
// Reads a copy file of the folder: a regular file, ours, mode 0600, no link followed, read
// without blocking; nullopt when it is not one or not a valid copy.
std::optional<Copy> ReadCopyFile(const std::string& path);
// Writes a whole copy to a new file of the folder (0600, exclusive, no link followed) and syncs
// it; the caller renames it into place and syncs the folder. nullopt (nothing left behind) on
// any failure.
std::optional<std::string> WriteTempCopy(const std::string& folder, const std::string& header, const char16_t* text,
                                         size_t units);
void SyncFolder(const std::string& folder);

}  // namespace plat::recovery
