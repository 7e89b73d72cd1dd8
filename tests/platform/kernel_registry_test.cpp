// The registry store: real query semantics, damaged and unwritable stores, concurrent writers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kernel/registry_store.h"
#include "kernel/settings.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Three levels deep, so creating it on an empty store also has to create the parents. Some tests
// spell it in another case on purpose.
const WCHAR* kKey = u"Software\\mirell\\Quillet";

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::string s = FileContents(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Creates the folder first, since SetUp removes it and a test may write a store before any
// registry call has made one.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& b) {
  fs::create_directories(fs::path(path).parent_path());
  PutFileContents(path, std::string(b.begin(), b.end()));
}

// Each test gets a store of its own.
class KernelRegistry : public ::testing::Test {
 protected:
  // The path contains the test's name, and whatever an earlier run left there is removed, so the
  // tests do not depend on their order. The override must be in place before the first registry
  // call of the test.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    store_ = TestRoot() + "/reg-" + info->name() + "/registry";
    fs::remove_all(fs::path(store_).parent_path());
    plat::settings::Override("QUILLET_REGISTRY", store_);
  }
  // Gives the folder its write permission back in case a test ended while it was 0500; the next
  // run's SetUp could not empty it otherwise.
  void TearDown() override {
    chmod(fs::path(store_).parent_path().c_str(), 0700);
  }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // a handle. The caller closes the key.
  HKEY Create(REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, sam, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  std::string store_;
};

}  // namespace

TEST_F(KernelRegistry, ShortAndLongValues) {
  HKEY k = Create();
  std::vector<BYTE> font(92);
  // A changing pattern, so bytes that are shifted or cut show up. The cast wraps at 256: index 86
  // gives 258, stored as 2.
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<BYTE>(i * 3);
  DWORD wrap = 1;
  ASSERT_EQ(RegSetValueExW(k, u"FontInfo", 0, REG_BINARY, font.data(), 92), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"NoWordWrap", 0, REG_DWORD, reinterpret_cast<BYTE*>(&wrap), 4), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &r), ERROR_SUCCESS);
  // A value shorter than the capacity: its bytes, and its own size.
  BYTE buf[100];
  // The filler shows how far a query writes: after a four-byte value, buf[4] must still be 0xEE.
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  DWORD cb = sizeof buf, type = 0;
  EXPECT_EQ(RegQueryValueExW(r, u"NoWordWrap", nullptr, &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[4], 0xEE);
  cb = 92;
  // The name differs in case from the one stored, and the capacity is exactly the value's size,
  // which must be enough.
  EXPECT_EQ(RegQueryValueExW(r, u"fontinfo", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 92u);
  EXPECT_TRUE(std::equal(font.begin(), font.end(), buf));
  // Too little room: ERROR_MORE_DATA and the size needed.
  cb = 91;
  // One byte short. The count comes back as 92, so a caller can allocate that much and ask again.
  EXPECT_EQ(RegQueryValueExW(r, u"FontInfo", nullptr, nullptr, buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 92u);
  // No buffer: the size alone.
  cb = 0;
  type = 0;
  // With a null buffer a capacity of 0 is a question about the size, so the answer is success and
  // not ERROR_MORE_DATA.
  EXPECT_EQ(RegQueryValueExW(r, u"FontInfo", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 92u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  cb = 4;
  EXPECT_EQ(RegQueryValueExW(r, u"Missing", nullptr, nullptr, buf, &cb), ERROR_FILE_NOT_FOUND);
  // A buffer without a count has no known capacity, so the call must be refused even though the
  // value exists.
  EXPECT_EQ(RegQueryValueExW(r, u"FontInfo", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  // A key opened for reading does not write.
  EXPECT_EQ(RegSetValueExW(r, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&wrap), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(r), ERROR_SUCCESS);
  // The handle is dead after the first close, and a second close has to notice that.
  EXPECT_EQ(RegCloseKey(r), ERROR_INVALID_HANDLE);
}

TEST_F(KernelRegistry, KeysOpenCreateAndDelete) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // A failed open must not leave a handle in the output.
  EXPECT_EQ(k, nullptr);
  EXPECT_FALSE(fs::exists(store_));  // looking is not writing
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(k);
  // The same path in another case must find the key made above, which the disposition confirms; a
  // second key would report REG_CREATED_NEW_KEY.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Mirell\\quillet", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD v = 7;
  EXPECT_EQ(RegSetValueExW(k, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"v"), ERROR_SUCCESS);
  // The second delete fails because the first one, given the name in lower case, removed V.
  EXPECT_EQ(RegDeleteValueW(k, u"v"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  // Parents exist; the original spelling is kept.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\MIRELL", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  plat::registry::Store s;
  // Parses the file itself, so the checks below are about what reached the disk and not about
  // state held in memory.
  ASSERT_TRUE(plat::registry::ParseStore(FileBytes(store_), s));
  ASSERT_NE(s.FindKey(u"HKEY_CURRENT_USER\\Software\\mirell\\Quillet"), nullptr);
  EXPECT_EQ(s.FindKey(u"hkey_current_user\\software\\MIRELL\\quillet")->path,
            u"HKEY_CURRENT_USER\\Software\\mirell\\Quillet");
  EXPECT_TRUE(s.check());
  // Deleting a key takes what is below it.
  EXPECT_EQ(RegDeleteKeyW(parent, u"Quillet"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // Deleting again through the same parent handle shows that the parent outlives its child and
  // that the key is gone.
  EXPECT_EQ(RegDeleteKeyW(parent, u"Quillet"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(parent);
  // A handle that is neither a root nor the result of an open or create call.
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
}

TEST_F(KernelRegistry, DamagedStoreReadsEmptyAndIsNotOverwrittenByReading) {
  // Three kinds of damage: text of 11 bytes, less than the 16-byte header; a header that announces
  // a body of 100 bytes when 2 follow; and an empty file.
  const std::vector<std::vector<uint8_t>> damaged = {
      {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e'},
      {'Q', 'R', 'E', 'G', 1, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 2},
      {},
  };
  for (const auto& bytes : damaged) {
    WriteFileBytes(store_, bytes);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // Opening an existing root's key and querying changes nothing either.
    DWORD cb = 4;
    BYTE b[4];
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"x", nullptr, nullptr, b, &cb), ERROR_FILE_NOT_FOUND);
    // Byte for byte the same: neither the failed open nor the query may repair or replace the
    // file.
    EXPECT_EQ(FileBytes(store_), bytes);
  }
  // A real store with one byte flipped is damaged too.
  HKEY k = Create();
  DWORD v = 5;
  ASSERT_EQ(RegSetValueExW(k, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  auto good = FileBytes(store_);
  auto bad = good;
  // The last byte belongs to the body, so the checksum in the header no longer matches.
  bad[bad.size() - 1] ^= 0x40;
  WriteFileBytes(store_, bad);
  DWORD cb = 4;
  // The handle was opened while the store was good, yet V is no longer found: the query has to go
  // by the file as it is now.
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileBytes(store_), bad);
  // A write starts a new store, and keeps the damaged one aside.
  EXPECT_EQ(RegSetValueExW(k, u"W", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  plat::registry::Store s;
  EXPECT_TRUE(plat::registry::ParseStore(FileBytes(store_), s));
  // The copy must equal the damaged bytes exactly, so nothing that might still be recovered is
  // lost when the new store takes the name.
  EXPECT_EQ(FileBytes(store_ + ".damaged"), bad);
  RegCloseKey(k);
}

TEST_F(KernelRegistry, StoreThatCannotBeWrittenKeepsTheOldOne) {
  HKEY k = Create();
  DWORD v = 1;
  ASSERT_EQ(RegSetValueExW(k, u"NoWordWrap", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  // The reference for the rest of the test: after each failed write the file must equal these
  // bytes.
  const auto before = FileBytes(store_);
  // A file-size limit smaller than the new store: the write fails in a child process.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills the process when it passes the limit. Ignored, it lets the write
    // fail with an error that the registry code has to handle and report.
    signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes more than the present store, far too few for the 4096-byte value below. The
    // hard limit is lowered as well, which an ordinary process cannot undo, so this has to happen
    // in a child.
    rlimit lim{static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16)};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::vector<BYTE> big(4096, 0x5A);
    LONG rc = RegSetValueExW(k, u"FontInfo", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    // The status is inverted on purpose: 0 means the write was refused, as wanted. _exit keeps the
    // child from running the rest of the parent's test program.
    _exit(rc == ERROR_SUCCESS ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
  EXPECT_EQ(FileBytes(store_), before);
  // A failed write must also clear away its temporary file.
  for (const auto& e : fs::directory_iterator(fs::path(store_).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // Permission bits do not stop root, so these cases would prove nothing there.
  if (geteuid() != 0) {
    // A folder we may not write: same result.
    chmod(fs::path(store_).parent_path().c_str(), 0500);
    // Mode 0500 lets the folder be read and entered, but no file can be created, renamed or
    // removed in it. The store file itself is still writable, so a fallback that wrote into it
    // directly would show in the comparison below.
    std::vector<BYTE> big(16, 1);
    EXPECT_NE(RegSetValueExW(k, u"FontInfo", 0, REG_BINARY, big.data(), 16), ERROR_SUCCESS);
    EXPECT_EQ(FileBytes(store_), before);
    chmod(fs::path(store_).parent_path().c_str(), 0700);
    // An unreadable store reads empty and is not replaced.
    chmod(store_.c_str(), 0);
    DWORD cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"NoWordWrap", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb),
              ERROR_FILE_NOT_FOUND);
    // The folder is writable again here, so replacing the file would be possible. The write must
    // refuse, because values it could not read would be lost.
    EXPECT_NE(RegSetValueExW(k, u"FontInfo", 0, REG_BINARY, big.data(), 16), ERROR_SUCCESS);
    // The mode has to be restored before the bytes can be read for the comparison.
    chmod(store_.c_str(), 0600);
    EXPECT_EQ(FileBytes(store_), before);
  }
  RegCloseKey(k);
}

TEST_F(KernelRegistry, ConcurrentWritersNeverCorruptTheStore) {
  // Six processes write two values in each of 60 rounds, 720 value writes in all, to one file.
  constexpr int kWriters = 6, kRounds = 60;
  std::vector<pid_t> kids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failures are counted and passed on through the exit status, since a gtest failure recorded
      // in a forked child does not reach the parent.
      int bad = 0;
      for (DWORD round = 0; round < kRounds; ++round) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS) {
          ++bad;
          continue;
        }
        // A single digit names the writer, so kWriters must not exceed 10.
        std::u16string own = u"Writer" + std::u16string(1, char16_t(u'0' + w));
        // Writer and round travel in one value, so the final check can read them as a pair.
        DWORD shared[2] = {static_cast<DWORD>(w), round};
        if (RegSetValueExW(k, own.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&round), 4) != ERROR_SUCCESS) ++bad;
        if (RegSetValueExW(k, u"Shared", 0, REG_BINARY, reinterpret_cast<BYTE*>(shared), 8) != ERROR_SUCCESS) ++bad;
        RegCloseKey(k);
      }
      _exit(bad == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // Meanwhile every look at the file finds a whole store.
  int looks = 0;
  for (;;) {
    bool running = false;
    for (pid_t& p : kids) {
      // A negative entry marks a writer already reaped. Passing -1 to waitpid would wait for any
      // child and take another writer's status.
      if (p < 0) continue;
      int status = 0;
      // WNOHANG keeps the parent from blocking, so it goes on reading the store while the writers
      // work.
      pid_t r = waitpid(p, &status, WNOHANG);
      if (r == 0) {
        running = true;
      } else {
        EXPECT_TRUE(r == p && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        p = -1;
      }
    }
    // This comes after the poll, so the file is read once more when the last writer has finished.
    auto bytes = FileBytes(store_);
    // An empty result is skipped, as no store exists until the first writer has saved one.
    if (!bytes.empty()) {
      plat::registry::Store s;
      EXPECT_TRUE(plat::registry::ParseStore(bytes, s)) << "a torn store after " << looks << " looks";
      ++looks;
    }
    if (!running) break;
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k), ERROR_SUCCESS);
  for (int w = 0; w < kWriters; ++w) {
    std::u16string own = u"Writer" + std::u16string(1, char16_t(u'0' + w));
    DWORD v = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, own.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    // The final round is 59. If two writers changed copies of the same old store, the later save
    // would erase the other's value, and a writer's last number would be missing or older.
    EXPECT_EQ(v, static_cast<DWORD>(kRounds - 1)) << "writer " << w << " lost its last write";
  }
  DWORD shared[2] = {}, cb = 8;
  EXPECT_EQ(RegQueryValueExW(k, u"Shared", nullptr, nullptr, reinterpret_cast<BYTE*>(shared), &cb), ERROR_SUCCESS);
  EXPECT_LT(shared[0], static_cast<DWORD>(kWriters));
  // Whichever write of Shared came last overall was also its own writer's last, so the round must
  // be 59 whoever won.
  EXPECT_EQ(shared[1], static_cast<DWORD>(kRounds - 1));  // somebody's last write
  RegCloseKey(k);
}

// Starts from a small valid image and damages it three ways: by cutting, by changing bytes under
// the old checksum, and by changing the body and sealing it again. The parser may accept a result
// only if the store passes check(); in the cut and resealed cases a refusal must also leave the
// output empty.
TEST(KernelRegistryFormat, ParserSurvivesHostileBytes) {
  plat::registry::Store s;
  // This creates A as well as A\B, hence the two keys expected after the round trip.
  s.CreateKey(u"HKEY_CURRENT_USER\\A\\B");
  // Five bytes are not a whole number of 16-bit units, and the value added next has an empty name;
  // the format has to carry both.
  s.FindKey(u"HKEY_CURRENT_USER\\A\\B")->values.push_back({u"v", REG_SZ, {1, 2, 3, 4, 5}});
  s.FindKey(u"HKEY_CURRENT_USER\\A")->values.push_back({u"", REG_DWORD, {9, 0, 0, 0}});
  ASSERT_TRUE(s.check());
  auto image = plat::registry::SerializeStore(s);
  plat::registry::Store back;
  ASSERT_TRUE(plat::registry::ParseStore(image, back));
  EXPECT_EQ(back.keys.size(), 2u);
  for (size_t n = 0; n < image.size(); ++n) {
    // Tries each proper prefix, from no bytes up to one byte short. Before the first attempt back
    // still holds two keys, so the check for emptiness shows that a refusal clears old contents.
    std::vector<uint8_t> cut(image.begin(), image.begin() + n);
    EXPECT_FALSE(plat::registry::ParseStore(cut, back));
    EXPECT_TRUE(back.keys.empty());
  }
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    auto m = image;
    m[rng() % m.size()] = static_cast<uint8_t>(rng());
    if (rng() % 2) m[rng() % m.size()] = static_cast<uint8_t>(rng());
    // Success is possible here, for instance when the random byte equals the one it replaces, so
    // only the consistency of an accepted store is required.
    if (plat::registry::ParseStore(m, back)) {
      EXPECT_TRUE(back.check());
    }
  }
  // Damage behind a correct checksum: the counts and lengths themselves are checked.
  auto reseal = [](std::vector<uint8_t>& m) {
    // 32-bit FNV-1a over the body, which starts at offset 16. The body length goes to offset 8 and
    // the hash to offset 12, both with the low byte first: a length of 300 is stored as 2C 01 00
    // 00.
    uint32_t h = 2166136261u;
    for (size_t i = 16; i < m.size(); ++i) h = (h ^ m[i]) * 16777619u;
    uint32_t len = static_cast<uint32_t>(m.size() - 16);
    for (int i = 0; i < 4; ++i) {
      m[8 + i] = static_cast<uint8_t>(len >> (8 * i));
      m[12 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
  };
  auto resealed = image;
  reseal(resealed);
  // Sealing an unchanged image must still give a valid store. This proves that the lambda agrees
  // with the parser; otherwise the loop below would only meet checksum refusals.
  ASSERT_TRUE(plat::registry::ParseStore(resealed, back));
  for (int round = 0; round < 20000; ++round) {
    auto m = image;
    // Only the body is changed, as reseal rewrites the length and checksum anyway. One time in
    // four the byte is 0xFF, which tends to turn counts and lengths into very large ones.
    m[16 + rng() % (m.size() - 16)] = static_cast<uint8_t>(rng() % 4 ? rng() : 0xFF);
    // About a third of the images are also cut, keeping at least the 16 header bytes. Sealing
    // comes last so that length and checksum match what is left.
    if (rng() % 3 == 0) m.resize(16 + rng() % (m.size() - 16));
    reseal(m);
    if (plat::registry::ParseStore(m, back)) {
      EXPECT_TRUE(back.check());
    } else {
      EXPECT_TRUE(back.keys.empty());
    }
  }
  // A body whose checksum is right but whose counts lie is still refused.
  plat::registry::Store dup;
  // Pushed straight into the list, so that two spellings of one name can stand side by side.
  dup.keys.push_back({u"HKEY_CURRENT_USER\\X", {}});
  dup.keys.push_back({u"hkey_current_user\\x", {}});
  EXPECT_FALSE(plat::registry::ParseStore(plat::registry::SerializeStore(dup), back));
}

TEST(KernelRegistryFormat, EachBrokenRuleIsFoundInALargeStore) {
  namespace reg = plat::registry;
  // Thousands of keys, a key with many values, and one rule broken far from where it is set up.
  auto large = [] {
    reg::Store s;
    s.CreateKey(u"HKEY_CURRENT_USER\\Software\\Many");
    // With 20000 keys, a check that compared each key with each other one would need about 200
    // million comparisons.
    for (int i = 0; i < 20000; ++i) {
      std::string n = std::to_string(i);
      s.keys.push_back({u"HKEY_CURRENT_USER\\Software\\K" + std::u16string(n.begin(), n.end()), {}});
    }
    // Looked up only after the keys have all been added, because growing the list may move its
    // elements and leave the pointer dangling.
    reg::Key* many = s.FindKey(u"HKEY_CURRENT_USER\\Software\\Many");
    for (int i = 0; i < 500; ++i) {
      std::string n = std::to_string(i);
      many->values.push_back({u"V" + std::u16string(n.begin(), n.end()), REG_DWORD, {0, 0, 0, 0}});
    }
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(reg::Store&)> breakIt;  // null: nothing broken
  };
  // Each case breaks a single rule at the end of a long list. v499 collides with the last of the
  // 500 values, V499. K5x is no key although K5 is, so comparing only the beginning of a parent's
  // name would let the child through.
  const Case cases[] = {
      {"none broken", nullptr},
      {"the last key is the first in another case",
       [](reg::Store& s) { s.keys.push_back({u"hkey_current_user\\SOFTWARE", {}}); }},
      {"two values named alike in another case",
       [](reg::Store& s) { s.FindKey(u"HKEY_CURRENT_USER\\Software\\Many")->values.push_back({u"v499", REG_SZ, {}}); }},
      {"a key whose parent is not a key",
       [](reg::Store& s) { s.keys.push_back({u"HKEY_CURRENT_USER\\Software\\K5x\\Child", {}}); }},
      {"an empty segment", [](reg::Store& s) { s.keys.push_back({u"HKEY_CURRENT_USER\\Software\\\\K", {}}); }},
      {"a root as a key", [](reg::Store& s) { s.keys.push_back({u"HKEY_LOCAL_MACHINE", {}}); }},
  };
  for (const Case& c : cases) {
    // A fresh store for each case, so one broken rule cannot hide another.
    reg::Store s = large();
    if (c.breakIt) c.breakIt(s);
    reg::Store back;
    bool ok = reg::ParseStore(reg::SerializeStore(s), back);
    EXPECT_EQ(ok, c.breakIt == nullptr) << c.what;
    // The parser and check() must agree on each store: whatever check() rejects, the parser
    // refuses too.
    EXPECT_EQ(s.check(), ok) << c.what;
    if (ok) {
      EXPECT_EQ(back.keys.size(), s.keys.size());
    } else {
      EXPECT_TRUE(back.keys.empty()) << c.what;
    }
  }
  // Beyond ASCII, the check folds case exactly as SameName does.
  for (const char16_t* other : {u"\u00e4rger", u"\u00c4RGER", u"\u00c4rgerx"}) {
    reg::Store s;
    s.CreateKey(u"HKEY_CURRENT_USER\\\u00c4rger");
    s.keys.push_back({std::u16string(u"HKEY_CURRENT_USER\\") + other, {}});
    reg::Store back;
    // Parsing must succeed exactly when SameName finds the two paths different. The third spelling
    // has one letter more, so it is a separate key.
    EXPECT_EQ(reg::ParseStore(reg::SerializeStore(s), back), !reg::SameName(s.keys[0].path, s.keys[1].path));
  }
}
