// Faults injected under the program: a disk that fills up during a save, a folder that cannot
// be written, a file another process holds, a settings store that cannot be replaced. Each
// must be reported and must leave the user's file (or settings) exactly as they were.
#include "../app/app_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include "kernel/settings.h"

using namespace harness;

namespace {

// A small tmpfs of our own (root only); unmounted whatever the test's outcome.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, const char* size) : dir_(dir), size_(size) {
    mkdir(dir.c_str(), 0700);
    std::string opts = std::string("size=") + size + ",mode=0700";
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    std::string opts = std::string("size=") + size_;
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, opts.c_str()) == 0;
  }
  bool MakeWritable() {
    std::string opts = std::string("size=") + size_;
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT, opts.c_str()) == 0;
  }

 private:
  std::string dir_;
  const char* size_;
  bool mounted_ = false;
};

// Fills the file system holding dir until a write fails.
void FillUp(const std::string& dir) {
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Whatever room is left over, byte by byte.
  while (write(fd, "f", 1) == 1) {
  }
  close(fd);
}

TEST(Faults, SaveOntoAFullDiskFailsAndKeepsTheOldFileByteForByte) {
  std::string dir = HostFile("small-disk");
  Tmpfs disk(dir, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string original = "\xEF\xBB\xBF" + std::string(6000, 'o') + "\r\nlast line";
  std::string path = dir + "/notes.txt";
  PutFileContents(path, original);
  ASSERT_EQ(Start(Device(path)), 1);
  SetEditorText(std::u16string(30000, u'n'));
  TypeIntoEditor(u"!");
  FillUp(dir);
  std::vector<std::string> before = FolderNames(dir);

  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"WriteFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_TRUE(FileContents(path) == original) << "the old file changed";
  EXPECT_EQ(FolderNames(dir), before) << "no partial temporary file may stay";
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*notes - Quillet");

  // With room again the same text saves whole.
  ASSERT_EQ(unlink((dir + "/filler").c_str()), 0);
  Command(IDM_SAVE);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(FileContents(path) == "\xEF\xBB\xBF!" + std::string(30000, 'n')) << "the saved text differs";
  EXPECT_FALSE(Modified());
}

// A folder the program may not write: root ignores modes, so there it is a read-only mount.
struct ReadOnlyFolder {
  std::string dir;
  std::unique_ptr<Tmpfs> disk;
  bool ready = false;
  explicit ReadOnlyFolder(const std::string& d) : dir(d) {
    if (geteuid() == 0) {
      disk = std::make_unique<Tmpfs>(dir, "1m");
      ready = disk->mounted();
    } else {
      mkdir(dir.c_str(), 0700);
      ready = true;
    }
  }
  bool Lock() { return disk ? disk->MakeReadOnly() : chmod(dir.c_str(), 0500) == 0; }
  bool Unlock() { return disk ? disk->MakeWritable() : chmod(dir.c_str(), 0700) == 0; }
  ~ReadOnlyFolder() {
    if (!disk) chmod(dir.c_str(), 0700);
  }
};

TEST(Faults, SaveIntoAReadOnlyFolderFailsAndChangesNothing) {
  ReadOnlyFolder folder(HostFile("locked"));
  if (!folder.ready) GTEST_SKIP() << "no read-only folder can be made here";
  std::string path = folder.dir + "/kept.txt";
  PutFileContents(path, "kept as it is");
  ASSERT_EQ(Start(Device(path)), 1);
  ASSERT_TRUE(folder.Lock());
  std::vector<std::string> before = FolderNames(folder.dir);

  // Saving over the file, then under a new name in the same folder.
  TypeIntoEditor(u"changed ");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  AnswerFileDialogs({Device(folder.dir + "/other.txt")});
  Command(IDM_SAVE_AS);
  ASSERT_EQ(Boxes().size(), 2u);
  for (const auto& box : Boxes()) {
    EXPECT_EQ(box.text, u"CreateFile: failed.");
    EXPECT_EQ(box.owner, g_app.hwndEdit);
  }
  EXPECT_EQ(FileContents(path), "kept as it is");
  EXPECT_EQ(FolderNames(folder.dir), before);
  EXPECT_TRUE(Modified());

  ASSERT_TRUE(folder.Unlock());
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Modified());
}

TEST(Faults, SaveOntoAFileAnotherProcessHoldsFailsAndChangesNothing) {
  std::string path = WriteHostFile("held.txt", "held by another");
  ASSERT_EQ(Start(Device(path)), 1);
  TypeIntoEditor(u"mine ");
  std::vector<std::string> before = FolderNames(TestRoot());

  // The other process opens the file with share mode 0 and keeps it until told to let go.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    HANDLE h = CreateFileW(Device(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(FileContents(path), "held by another");
  EXPECT_EQ(FolderNames(TestRoot()), before);
  EXPECT_TRUE(Modified());

  // Once the other process lets go, the save goes through.
  (void)!write(release[1], "x", 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileContents(path), "mine held by another");
}


TEST(Faults, SettingsStoreThatCannotBeWrittenKeepsTheOldSettings) {
  ReadOnlyFolder folder(HostFile("settings"));
  if (!folder.ready) GTEST_SKIP() << "no read-only folder can be made here";
  std::string store = folder.dir + "/registry";
  plat::settings::Override("QUILLET_REGISTRY", store);
  LOGFONTW stored = MakeFont(-24, FW_BOLD, 0, u"Sans");
  DWORD wrap = 0;
  WriteValue(u"FontInfo", REG_BINARY, &stored, sizeof stored);
  WriteValue(u"NoWordWrap", REG_DWORD, &wrap, sizeof wrap);
  std::string before = FileContents(store);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(g_app.logFont.lfHeight, -24);

  ASSERT_TRUE(folder.Lock());
  g_app.noWordWrap = 1;
  g_app.logFont.lfHeight = -40;
  SaveSettings();
  EXPECT_EQ(FileContents(store), before);
  ASSERT_TRUE(folder.Unlock());

  // What a new start reads is what was there.
  LoadSettings();
  EXPECT_EQ(g_app.logFont.lfHeight, -24);
  EXPECT_EQ(g_app.logFont.lfWeight, FW_BOLD);
  EXPECT_EQ(g_app.noWordWrap, 0);
  // The store and its lock file, no temporary store.
  for (const std::string& name : FolderNames(folder.dir))
    EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;
}

}  // namespace
