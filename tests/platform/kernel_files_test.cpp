// Files with device paths: dispositions, share mode 0 between processes, failing writes,
// the atomic replace, searches; and the local heap.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kernel/paths.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs fn in a child process and returns its exit code (fn's result).
int InChild(const std::function<int()>& fn) {
  // The child is a copy of the test process, so fn sees the handles and variables captured at the
  // fork, but nothing it changes in memory comes back; only its result does.
  pid_t pid = fork();
  // _exit skips exit handlers and stream flushing, so the child does not run the parent's shutdown
  // work. Only the low 8 bits of the result survive, so callers keep their codes small.
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal yields 255, which differs from every code the callbacks here
  // return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Gives each test a folder of its own and two spellings of every file in it. Tests pass the Dev
// form to the calls under test and use the Host form to prepare files and check results directly
// on disk, so an error in the calls cannot hide itself.
class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestRoot() + "/files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Emptied before the test, not after it. Files left by an earlier run would break cases such
    // as CREATE_NEW, which needs the name to be free.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  std::u16string Dev(const std::string& name) const { return plat::paths::ToDevice(Host(name)); }
  std::string dir_;
};

}  // namespace

TEST_F(KernelFiles, WriteReadAndSizeThroughDevicePaths) {
  std::u16string path = Dev("notes.txt");
  ASSERT_EQ(path.substr(0, 1), u"\\");
  EXPECT_EQ(path.find(u'/'), std::u16string::npos);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // The three mark bytes and five letters make 8. The last hex escape ends before "h" because that
  // is not a hex digit.
  EXPECT_TRUE(WriteFile(h, "\xEF\xBB\xBFhello", 8, &n, nullptr));
  EXPECT_EQ(n, 8u);
  // Even a read of zero bytes is refused, so access is checked regardless of the length.
  EXPECT_FALSE(ReadFile(h, nullptr, 0, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(FileContents(Host("notes.txt")), "\xEF\xBB\xBFhello");

  h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts at a nonzero value so that the 0 below proves the high word was really written.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 8u);
  EXPECT_EQ(high, 0u);
  char buf[16] = {};
  // Asking for 16 bytes when 8 remain is a success with a short count, not an error.
  EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
  EXPECT_EQ(n, 8u);
  EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // Offset 3 skips the mark bytes, leaving exactly the five letters.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  EXPECT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The position is 8 after the last read, so moving by -20 would land at -12. The error code is
  // checked too, because the failure value could also be the low word of a real position.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  CloseHandle(h);
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(KernelFiles, Dispositions) {
  PutFileContents(Host("old.txt"), "content");
  struct Case {
    std::string name;
    DWORD disposition;
    bool ok;
    DWORD error;
    std::string after;  // the file's content after the call ("-" missing)
  };
  // The rows run in order and share old.txt: its content must survive the first and third rows and
  // is emptied only by the last. The error is checked on success too: the second row must report
  // ERROR_SUCCESS although the first has just left ERROR_FILE_EXISTS behind, while opening an
  // existing file with an ALWAYS disposition succeeds and still reports ERROR_ALREADY_EXISTS.
  const Case cases[] = {
      {"old.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "content"},
      {"new1.txt", CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"old.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "content"},
      {"new2.txt", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"missing.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {"no-such-folder/x.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, "-"},
      {"no-such-folder/x.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, "-"},
      {"old.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.disposition));
    HANDLE h = CreateFileW(Dev(c.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    // Saved at once, since the close and the file checks below may change the last error.
    DWORD err = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    EXPECT_EQ(err, c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // The dash keeps a missing file distinct from one that exists but is empty.
    EXPECT_EQ(fs::exists(Host(c.name)) ? FileContents(Host(c.name)) : "-", c.after);
  }
  PutFileContents(Host("cut.txt"), "12345");
  HANDLE h = CreateFileW(Dev("cut.txt").c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(FileContents(Host("cut.txt")), "");
  // A folder is not a file.
  EXPECT_EQ(CreateFileW(plat::paths::ToDevice(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(KernelFiles, ShareModeZeroHoldsAcrossProcesses) {
  PutFileContents(Host("held.txt"), "keep me");
  std::u16string path = Dev("held.txt");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Another process can neither read it nor empty it for writing.
  auto tryOpen = [&](DWORD access, DWORD share, DWORD disp) {
    // The child returns 0 only for a sharing violation, 1 if the open went through and 2 for some
    // other error, so a refusal for the wrong reason also fails the test.
    return InChild([&] {
      HANDLE o = CreateFileW(path.c_str(), access, share, nullptr, disp, 0, nullptr);
      if (o != INVALID_HANDLE_VALUE) return 1;
      return GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 2;
    });
  };
  EXPECT_EQ(tryOpen(GENERIC_READ, 0, OPEN_EXISTING), 0);
  // Offering to share does not help the newcomer; the mode of the handle already open decides as
  // well.
  EXPECT_EQ(tryOpen(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), 0);
  // The conflict must be found before the file is truncated, which the content check below
  // confirms.
  EXPECT_EQ(tryOpen(GENERIC_WRITE, 0, CREATE_ALWAYS), 0);
  EXPECT_EQ(FileContents(Host("held.txt")), "keep me");  // CREATE_ALWAYS did not cut it
  // Nor can a second open in this process.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  // Closing the handle must release the hold for other processes too. Code 1 means the open was
  // still refused, 3 that the write failed.
  EXPECT_EQ(InChild([&] {
              HANDLE o = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
              if (o == INVALID_HANDLE_VALUE) return 1;
              DWORD n;
              BOOL ok = WriteFile(o, "new", 3, &n, nullptr);
              CloseHandle(o);
              return ok ? 0 : 3;
            }),
            0);
  EXPECT_EQ(FileContents(Host("held.txt")), "new");
  // A writer holding it keeps out readers, even those that share.
  h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tryOpen(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), 0);
  CloseHandle(h);
  // Sharing opens coexist; a share-0 open then fails.
  HANDLE a = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE b = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  // Here the conflict comes from the newcomer: it refuses to share with the two readers already
  // there.
  EXPECT_EQ(tryOpen(GENERIC_READ, 0, OPEN_EXISTING), 0);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(KernelFiles, FailingWriteIsReported) {
  std::u16string path = Dev("big.txt");
  // Run in a child because the lowered file size limit and the signal setting would otherwise stay
  // in force for the tests that follow.
  int rc = InChild([&] {
    // The default action of this signal ends the process, which InChild would report as 255.
    signal(SIGXFSZ, SIG_DFL);  // WriteFile itself must keep the process alive
    rlimit lim{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::string data(64 * 1024, 'x');
    // Starts above the limit, so a count that WriteFile leaves untouched ends in code 4.
    DWORD n = 12345;
    // 65536 bytes against a limit of 1000: part of the data may reach the disk, but the call as a
    // whole must fail.
    BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (ok) return 2;
    if (err != ERROR_DISK_FULL) return 3;
    return n <= 1000 ? 0 : 4;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_LE(fs::file_size(Host("big.txt")), 1000u);
}

TEST_F(KernelFiles, SizeAboveFourGigabytesHasAHighWord) {
  HANDLE h = CreateFileW(Dev("sparse.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 1;
  // The high word is both input and output: 1 and 0x10 together mean 4294967296 + 16 = 4294967312.
  // The return value holds only the low word.
  EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  // Moving the pointer does not change the size; this call extends the file. The handle is closed
  // first because the skip leaves the test at once.
  if (!SetEndOfFile(h)) {
    CloseHandle(h);
    GTEST_SKIP() << "no sparse files here";
  }
  DWORD hi = 0;
  EXPECT_EQ(GetFileSize(h, &hi), 0x10u);
  EXPECT_EQ(hi, 1u);
  CloseHandle(h);
}

TEST_F(KernelFiles, DeleteAndRenameKeepsModeAndFollowsLinks) {
  PutFileContents(Host("doc.txt"), "old");
  // The two files get different modes so that the result shows whose mode was kept: the replaced
  // file's 0640, not the 0600 of the new one.
  chmod(Host("doc.txt").c_str(), 0640);
  PutFileContents(Host("doc.tmp"), "new");
  chmod(Host("doc.tmp").c_str(), 0600);
  ASSERT_TRUE(DeleteAndRenameFile(Dev("doc.txt").c_str(), Dev("doc.tmp").c_str()));
  EXPECT_EQ(FileContents(Host("doc.txt")), "new");
  EXPECT_FALSE(fs::exists(Host("doc.tmp")));
  struct stat st {};
  stat(Host("doc.txt").c_str(), &st);
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_directories(Host("real"));
  PutFileContents(Host("real/target.txt"), "before");
  chmod(Host("real/target.txt").c_str(), 0604);
  // The link's target is relative, so it is resolved from the folder holding the link, not from
  // the current folder.
  fs::create_symlink("real/target.txt", Host("link.txt"));
  PutFileContents(Host("link.tmp"), "after");
  // The replacement goes through the link: the file it points to gets the new content and keeps
  // its mode, and the link stays a link.
  ASSERT_TRUE(DeleteAndRenameFile(Dev("link.txt").c_str(), Dev("link.tmp").c_str()));
  EXPECT_TRUE(fs::is_symlink(Host("link.txt")));
  EXPECT_EQ(FileContents(Host("real/target.txt")), "after");
  stat(Host("real/target.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  // A file held with share mode 0 is not replaced.
  HANDLE held = CreateFileW(Dev("doc.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PutFileContents(Host("late.tmp"), "late");
  EXPECT_FALSE(DeleteAndRenameFile(Dev("doc.txt").c_str(), Dev("late.tmp").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(FileContents(Host("doc.txt")), "new");
  // A refused replace leaves both files in place, so the new content is not lost.
  EXPECT_TRUE(fs::exists(Host("late.tmp")));
  CloseHandle(held);

  // The source is missing here, and the old document must still be there afterwards, so it may not
  // be removed before the source is known to exist.
  EXPECT_FALSE(DeleteAndRenameFile(Dev("doc.txt").c_str(), Dev("gone.tmp").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FileContents(Host("doc.txt")), "new");
}

TEST_F(KernelFiles, MoveDeleteAndAttributes) {
  PutFileContents(Host("a.txt"), "a");
  PutFileContents(Host("b.txt"), "b");
  // Unlike DeleteAndRenameFile, a plain move does not overwrite an existing destination.
  EXPECT_FALSE(MoveFileW(Dev("a.txt").c_str(), Dev("b.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(FileContents(Host("b.txt")), "b");
  EXPECT_TRUE(MoveFileW(Dev("a.txt").c_str(), Dev("c.txt").c_str()));
  EXPECT_EQ(FileContents(Host("c.txt")), "a");
  EXPECT_EQ(GetFileAttributesW(Dev("c.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(GetFileAttributesW(plat::paths::ToDevice(dir_).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(Dev("zz").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(DeleteFileW(Dev("c.txt").c_str()));
  EXPECT_FALSE(DeleteFileW(Dev("c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(KernelFiles, SearchPatterns) {
  for (const char* n : {"b.txt", "A.TXT", "readme", "c.txt.bak"}) PutFileContents(Host(n), "12");
  fs::create_directories(Host("sub"));
  auto list = [&](const std::string& pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW fd;
    std::u16string query = plat::paths::ToDevice(dir_) + u"\\" + plat::paths::ToDevice("/" + pattern).substr(1);
    HANDLE h = FindFirstFileW(query.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    // The first entry arrives with FindFirstFileW itself, so it is stored before asking for the
    // next one.
    do names.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    // Tells a finished search from one that broke off. It has to be read before FindClose, which
    // may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  using V = std::vector<std::u16string>;
  // The comparison includes the order, so results must come sorted, and the entries "." and ".."
  // must not appear.
  EXPECT_EQ(list("*"), (V{u"A.TXT", u"b.txt", u"c.txt.bak", u"readme", u"sub"}));
  // This pattern also matches names without a dot, such as "readme" and "sub".
  EXPECT_EQ(list("*.*"), (V{u"A.TXT", u"b.txt", u"c.txt.bak", u"readme", u"sub"}));
  // Letter case is ignored, and the pattern must cover the whole name, which leaves out
  // "c.txt.bak".
  EXPECT_EQ(list("*.txt"), (V{u"A.TXT", u"b.txt"}));
  EXPECT_EQ(list("?.txt"), (V{u"A.TXT", u"b.txt"}));
  EXPECT_EQ(list("readme"), (V{u"readme"}));
  WIN32_FIND_DATAW fd;
  // The folder exists but nothing matches, which is a different error from the missing folder
  // tried next.
  EXPECT_EQ(FindFirstFileW((plat::paths::ToDevice(dir_) + u"\\*.doc").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW((plat::paths::ToDevice(dir_) + u"\\nowhere\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Without a wildcard the search finds the folder itself, not its contents.
  HANDLE h = FindFirstFileW((plat::paths::ToDevice(dir_) + u"\\sub").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileW((plat::paths::ToDevice(dir_) + u"\\b.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 2u);
  FindClose(h);
}

TEST(KernelHeap, AllocReallocFree) {
  BYTE* p = static_cast<BYTE*>(LocalAlloc(LPTR, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LocalSize(p), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<BYTE>(i);
  // Growing from 100 bytes to 1048576 may move the block, so only q is used from here on. The old
  // bytes must be carried over and the added ones zeroed; the first and last added bytes are
  // checked below.
  BYTE* q = static_cast<BYTE*>(LocalReAlloc(p, 1 << 20, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(LocalSize(q), size_t(1) << 20);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], i);
  EXPECT_EQ(q[100], 0);
  EXPECT_EQ(q[(1 << 20) - 1], 0);
  // A fixed block does not move: growing far beyond it fails and leaves it as it was.
  EXPECT_EQ(LocalReAlloc(q, 64 << 20, LMEM_FIXED), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(q[99], 99);
  EXPECT_EQ(LocalReAlloc(q, 10, LMEM_FIXED), q);  // shrinking stays in place
  EXPECT_EQ(LocalSize(q), 10u);
  // LocalFree returns null on success and the pointer it was given on failure.
  EXPECT_EQ(LocalFree(q), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  // Absurd sizes fail cleanly.
  SetLastError(0);
  // The largest possible size would wrap around to a small one if anything were added to it. Half
  // of it, tried below, does not wrap but is still far too large.
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, SIZE_T(-1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, SIZE_T(-1) / 2), nullptr);
  // Pointers that are no live block are refused, not touched.
  int onStack = 0;
  EXPECT_EQ(LocalFree(&onStack), &onStack);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // No memory can be expected at this address, so the size lookup must reject the pointer without
  // reading through it.
  EXPECT_EQ(LocalSize(reinterpret_cast<HLOCAL>(0x10)), 0u);
  void* once = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_EQ(LocalFree(once), nullptr);
  EXPECT_EQ(LocalFree(once), once);  // a second free is refused
  void* z = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(z, nullptr);
  // A block of zero bytes is still live: it has an address and can be freed. Its size equals the
  // value given for a bad pointer, so the size alone cannot tell the two apart.
  EXPECT_EQ(LocalSize(z), 0u);
  EXPECT_EQ(LocalFree(z), nullptr);
}
