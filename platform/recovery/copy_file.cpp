// The recovery copy format, names, liveness and the folder. Everything read here comes from a
// file that may be damaged or planted: sizes are checked before any byte is used.
#include "recovery/copy_file.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "station/directory.h"

namespace plat::recovery {
namespace {

constexpr char kMagic[8] = {'Q', 'L', 'R', 'C', 'O', 'P', 'Y', '1'};
// Sized for any text the edit control can hold (its positions are 32-bit).
constexpr uint64_t kMaxTextUnits = 0xFFFFFFF0u;

// The shifts fix the byte order whatever the host's is: 0x01020304 is stored as 04 03 02 01. The
// string must already reach past at + 3, because nothing here grows it.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  // Going from the highest byte down undoes Put32. The uint8_t cast matters where char is signed:
  // a byte 0xFF would otherwise widen to all ones and spoil the upper bits. Offsets are not
  // checked here, so Decode checks the size first.
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}
uint64_t Get64(std::string_view s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

void AppendUnits(std::string& s, const char16_t* u, size_t n) {
  size_t at = s.size();
  s.resize(at + 2 * n);
  for (size_t i = 0; i < n; ++i) {
    s[at + 2 * i] = char(u[i] & 0xFF);
    s[at + 2 * i + 1] = char(u[i] >> 8);
  }
}

std::u16string ReadUnits(std::string_view s, size_t at, size_t n) {
  std::u16string u(n, u'\0');
  for (size_t i = 0; i < n; ++i) u[i] = char16_t(uint8_t(s[at + 2 * i]) | (uint8_t(s[at + 2 * i + 1]) << 8));
  return u;
}

bool ReadBootId(std::array<uint8_t, 16>& out) {
  FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re");
  if (!f) return false;
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  size_t k = 0;
  // Dashes and the newline are skipped, and two digits fill each byte: 'a' then '3' gives 0xa3.
  // Fewer than 32 digits returns false with out partly filled.
  for (size_t i = 0; i < n && k < 32; ++i) {
    char c = buf[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    out[k / 2] = uint8_t(out[k / 2] << 4 | v);
    ++k;
  }
  return k == 32;
}

std::string Boot8(const std::array<uint8_t, 16>& boot) {
  char b[9];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x", boot[0], boot[1], boot[2], boot[3]);
  return b;
}

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Leading zeros are refused so that a number has a single spelling in a name: "0" passes, "007"
  // does not.
  return !(s.size() > 1 && s[0] == '0');
}

uint64_t ToNumber(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) v = v * 10 + uint64_t(c - '0');
  return v;
}

std::string Home() {
  const char* h = getenv("HOME");
  return h && *h ? h : "/";
}

}  // namespace

// zlib takes a 32-bit length, so the data goes in steps of at most 1 GiB: 2.5 GiB takes three.
// With n of 0 the sum comes back unchanged and data is not touched.
uint32_t Crc(uint32_t crc, const void* data, size_t n) {
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (n > 0) {
    uInt step = n > (1u << 30) ? (1u << 30) : uInt(n);
    c = crc32(c, p, step);
    p += step;
    n -= step;
  }
  return uint32_t(c);
}

std::string EncodeHeader(const CopyHeader& h, uint64_t textUnits) {
  std::string s(kHeaderBytes, '\0');
  std::memcpy(s.data(), kMagic, 8);
  Put32(s, 8, h.tag);
  Put32(s, 12, uint32_t(h.writer.pid));
  Put64(s, 16, h.writer.start);
  Put64(s, 24, h.written);
  std::memcpy(s.data() + 32, h.writer.boot.data(), 16);
  Put32(s, 48, uint32_t(h.path.size()));
  Put64(s, 56, textUnits);
  if (h.disk) {
    const DiskIdentity& d = *h.disk;
    // Without an identity the count at 52 stays zero and the path begins at 64; with one, the
    // string grows first and the path begins at 104.
    Put32(s, 52, uint32_t(kIdentityBytes));
    s.resize(kHeaderBytes + kIdentityBytes);
    Put32(s, 64, 1);
    Put32(s, 68, d.volume);
    Put32(s, 72, d.indexHigh);
    Put32(s, 76, d.indexLow);
    Put32(s, 80, d.sizeHigh);
    Put32(s, 84, d.sizeLow);
    Put64(s, 88, d.writeTime);
    Put64(s, 96, d.changeTime);
  }
  AppendUnits(s, h.path.data(), h.path.size());
  return s;
}

std::string Encode(const CopyHeader& h, std::u16string_view text) {
  std::string s = EncodeHeader(h, text.size());
  AppendUnits(s, text.data(), text.size());
  // The sum is taken before the four bytes for it are added, so it covers exactly what Decode sums
  // again.
  uint32_t crc = Crc(0, s.data(), s.size());
  s.resize(s.size() + 4);
  Put32(s, s.size() - 4, crc);
  return s;
}

std::optional<Copy> Decode(std::string_view b) {
  // At least 68 bytes must be there before any fixed header offset is read.
  if (b.size() < kHeaderBytes + 4 || std::memcmp(b.data(), kMagic, 8) != 0) return std::nullopt;
  uint64_t pathUnits = Get32(b, 48), textUnits = Get64(b, 56), idBytes = Get32(b, 52);
  // The limits come before the size sum below, so its 64-bit arithmetic cannot wrap on absurd
  // counts.
  if (idBytes > kMaxIdentityBytes || pathUnits > kMaxPathUnits || textUnits > kMaxTextUnits) return std::nullopt;
  // The size must match exactly. Identity 40, path 3 and text 5 units need 64 + 40 + 16 + 4 = 124
  // bytes, and from here on the reads of path and text stay inside b.
  if (b.size() != kHeaderBytes + idBytes + 2 * (pathUnits + textUnits) + 4) return std::nullopt;
  if (Crc(0, b.data(), b.size() - 4) != Get32(b, b.size() - 4)) return std::nullopt;
  Copy c;
  c.header.tag = Get32(b, 8);
  c.header.writer.pid = pid_t(Get32(b, 12));
  c.header.writer.start = Get64(b, 16);
  c.header.written = Get64(b, 24);
  std::memcpy(c.header.writer.boot.data(), b.data() + 32, 16);
  // An identity of another size or not marked known is not trusted, but the text still is.
  if (idBytes == kIdentityBytes && Get32(b, 64) == 1) {
    DiskIdentity d;
    d.volume = Get32(b, 68);
    d.indexHigh = Get32(b, 72);
    d.indexLow = Get32(b, 76);
    d.sizeHigh = Get32(b, 80);
    d.sizeLow = Get32(b, 84);
    d.writeTime = Get64(b, 88);
    d.changeTime = Get64(b, 96);
    c.header.disk = d;
  }
  // The offset uses the count from the file, not kIdentityBytes, so an identity of an unfamiliar
  // size is stepped over and the path is still found.
  size_t pathAt = kHeaderBytes + idBytes;
  c.header.path = ReadUnits(b, pathAt, pathUnits);
  if (c.header.path.find(u'\0') != std::u16string::npos) return std::nullopt;
  c.text = ReadUnits(b, pathAt + 2 * pathUnits, textUnits);
  return c;
}

uint64_t StartTicks(pid_t pid) {
  if (pid <= 0) return 0;
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
  FILE* f = fopen(name, "re");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  char* p = strrchr(buf, ')');
  if (!p) return 0;
  // The command name is field 2, so the first blank after it opens field 3 and the twentieth opens
  // field 22, the start time. strtoull stops at the blank that follows.
  int field = 2;
  for (char* q = p + 1; *q; ++q) {
    if (*q != ' ') continue;
    ++field;
    if (field == 22) return strtoull(q + 1, nullptr, 10);
  }
  return 0;
}

const Holder& Self() {
  // Computed once, on first use, and C++ makes that safe between threads. A forked child that did
  // not exec would still see its parent's pid and start.
  static const Holder self = [] {
    Holder h;
    ReadBootId(h.boot);
    h.pid = getpid();
    h.start = StartTicks(h.pid);
    return h;
  }();
  return self;
}

namespace {

// Without /proc no start time can be compared: any process under that pid counts as the holder,
// so a copy is never taken from a process that may still run.
bool Running(pid_t pid, uint64_t start) {
  // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but
  // belongs to someone else.
  if (Self().start == 0) return kill(pid, 0) == 0 || errno == EPERM;
  uint64_t now = StartTicks(pid);
  // A pid can be reused, so the start time must match as well. Zero means that no such process was
  // found.
  return now != 0 && now == start;
}

}  // namespace

bool Alive(const Holder& h) {
  if (h.boot != Self().boot) return false;  // written before the system last started
  // This process answers for itself without /proc. A copy left by an earlier process with the same
  // pid has another start and counts as ended.
  if (h.pid == Self().pid) return h.start == Self().start;
  return Running(h.pid, h.start);
}

std::string HolderName(const Holder& h) {
  return Boot8(h.boot) + "-" + std::to_string(h.pid) + "-" + std::to_string(h.start);
}

std::string CopyName(const Holder& h, unsigned k) { return HolderName(h) + "-" + std::to_string(k) + ".qrc"; }

std::optional<ParsedName> ParseName(std::string_view name) {
  if (name.size() < 5 || name.size() > 96 || name.substr(name.size() - 4) != ".qrc") return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 4);
  ParsedName p;
  if (stem.substr(0, 5) == "free-") {
    std::string_view hex = stem.substr(5);
    // A free name carries no holder, so only the flag is set and the other fields keep their
    // defaults.
    if (hex.empty() || hex.size() > 32) return std::nullopt;
    for (char c : hex)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    p.free = true;
    return p;
  }
  // <boot8>-<pid>-<start>-<k>
  std::string_view parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The last part takes all that remains, so a surplus dash lands in it and fails the digit
    // test. "0a1b2c3d-412-98765-0" gives boot 0a1b2c3d, pid 412, start 98765 and k 0.
    size_t dash = i < 3 ? stem.find('-', at) : stem.size();
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = stem.substr(at, dash - at);
    at = dash + 1;
  }
  if (parts[0].size() != 8) return std::nullopt;
  for (char c : parts[0])
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  if (!AllDigits(parts[1]) || !AllDigits(parts[2]) || !AllDigits(parts[3])) return std::nullopt;
  // Nine digits keep k within 32 bits; a pid of ten digits can still be too big and is tested
  // below.
  if (parts[1].size() > 10 || parts[3].size() > 9) return std::nullopt;
  uint64_t pid = ToNumber(parts[1]);
  // Zero must not get through, since kill with pid 0 addresses the caller's whole process group,
  // and a larger value would turn negative as pid_t.
  if (pid == 0 || pid > 0x7FFFFFFF) return std::nullopt;
  p.holderBoot8 = std::string(parts[0]);
  p.pid = pid_t(pid);
  p.start = ToNumber(parts[2]);
  p.k = unsigned(ToNumber(parts[3]));
  return p;
}

bool IsOrphan(const ParsedName& n) {
  if (n.free) return true;
  // A name holds only the first four bytes of the boot id, so this compares less than Alive does.
  // It comes first because pids and start ticks mean nothing across boots.
  if (n.holderBoot8 != Boot8(Self().boot)) return true;
  if (n.pid == Self().pid) return n.start != Self().start;
  return !Running(n.pid, n.start);
}

std::string Folder() {
  const char* state = getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored like an unset one, so the folder does not depend on the
  // current directory.
  std::string base = state && state[0] == '/' ? state : Home() + "/.local/state";
  std::string dir = base + "/quillet/recovery";
  if (station::PrepareDir(dir, geteuid()) != station::DirState::Ok) return {};
  return dir;
}

std::optional<Copy> ReadCopyFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which fstat then rejects. O_NOFOLLOW refuses
  // a link only as the last part of the path.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Copy> copy;
  // The tests use the open descriptor, so they describe the very file that is read even if the
  // name is replaced meanwhile. The size is bounded before memory is asked for.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
      uint64_t(st.st_size) <= kHeaderBytes + kMaxIdentityBytes + 2 * (kMaxPathUnits + kMaxTextUnits) + 4) {
    std::string bytes;
    try {
      bytes.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
      close(fd);
      return std::nullopt;
    }
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += size_t(r);
    }
    // A file that grew or shrank while it was read is no copy either.
    char extra;
    // One more read must report the end of the file: a file that grew yields a byte here, and one
    // that shrank leaves got short.
    if (got == bytes.size() && read(fd, &extra, 1) == 0) {
      try {
        // Decoding builds a second copy of the text while bytes is still held, so memory can run
        // out here too.
        copy = Decode(bytes);
      } catch (const std::bad_alloc&) {
        copy.reset();
      }
    }
  }
  close(fd);
  return copy;
}

// The header must come from EncodeHeader with the same units, or Decode will refuse the file for
// its size.
std::optional<std::string> WriteTempCopy(const std::string& folder, const std::string& header, const char16_t* text,
                                         size_t units) {
  // One generator per thread, because both the worker and FlushBeforeExit on another thread come
  // here.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string temp;
  int fd = -1;
  for (int tries = 0; tries < 8 && fd < 0; ++tries) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    // The holder in the name lets RecoveryClaimCopies recognise and delete the file if this
    // process ends before the rename.
    temp = folder + "/.tmp-" + HolderName(Self()) + "-" + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already in use is worth another try; any other error would come back.
    if (fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (fd < 0) return std::nullopt;
  auto writeAll = [&](const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
      // A write may take fewer bytes than asked, so the loop moves on by what was accepted. Zero
      // bytes succeed at once, which covers an empty text.
      ssize_t w = write(fd, c, n > (size_t(1) << 30) ? (size_t(1) << 30) : n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      c += w;
      n -= size_t(w);
    }
    return true;
  };
  // The umask may have narrowed the mode; readers insist on exactly 0600.
  bool ok = fchmod(fd, 0600) == 0 && writeAll(header.data(), header.size());
  uint32_t crc = Crc(0, header.data(), header.size());
  // Units go to the file as they are in memory: this is a little-endian host.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  if (ok) {
    // The sum continues from the header's, giving the same value as Encode's single pass over the
    // joined bytes.
    crc = Crc(crc, text, units * 2);
    ok = writeAll(text, units * 2);
  }
  if (ok) {
    unsigned char tail[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    ok = writeAll(tail, 4);
  }
  // The data must be on disk before the caller renames the file, or a crash could leave the final
  // name on incomplete contents.
  if (ok) ok = fsync(fd) == 0;
  // The descriptor is closed on failure too, and an error from close counts as a failed write.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return std::nullopt;
  }
  return temp;
}

void SyncFolder(const std::string& folder) {
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  // Syncing a file does not cover its directory entry, so a rename is durable only after this.
  // Errors are not reported to the caller.
  fsync(dfd);
  close(dfd);
}

}  // namespace plat::recovery
