// WM_SETTEXT of a whole big heap block: the control maps the block's pages copy-on-write instead
// of copying them. To the sender nothing changes: its block stays its own to write, resize or
// free, and the control's text is what the block held when it was sent.
#include <gtest/gtest.h>
#include <windows.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"

namespace {

constexpr size_t kUnits = 9u << 20;  // 18 MiB of text: a block big enough to be shared

// Lines of varied length with a marker that tells positions apart.
std::u16string Pattern(size_t units, char16_t seed) {
  std::u16string s(units, u'a');
  for (size_t i = 0; i < units; ++i) {
    s[i] = char16_t(u'a' + (i * 7 + seed) % 26);
    if (i % 61 == 60) s[i] = u'\n';
    if (i % 997 == 0) s[i] = u'\u3042';
  }
  return s;
}

HLOCAL Block(const std::u16string& text) {
  HLOCAL h = LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t));
  if (h) {
    std::char_traits<char16_t>::copy(static_cast<char16_t*>(h), text.c_str(), text.size() + 1);
  }
  return h;
}

std::u16string TextOf(HWND e) {
  size_t n = size_t(SendMessageW(e, WM_GETTEXTLENGTH, 0, 0));
  std::u16string s(n + 1, u'\0');
  SendMessageW(e, WM_GETTEXT, WPARAM(n + 1), LPARAM(s.data()));
  s.resize(n);
  return s;
}

std::u16string Locked(HWND e) {
  HLOCAL h = HLOCAL(SendMessageW(e, EM_GETHANDLE, 0, 0));
  auto* p = static_cast<const char16_t*>(LocalLock(h));
  if (!p) return u"<refused>";
  std::u16string s(p);
  LocalUnlock(h);
  return s;
}

// Descriptors of this process open on the heap's memory files.
int MemoryFilesOpen() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char target[256] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).find("quillet-block") != std::string::npos)
      ++count;
  }
  closedir(d);
  return count;
}

// Resident and anonymous kB of the mappings of the heap's memory files.
std::pair<long, long> MemoryFileMappings() {
  std::ifstream f("/proc/self/smaps");
  std::string line;
  bool in = false;
  long rss = 0, anon = 0;
  while (std::getline(f, line)) {
    // A mapping's first line has a space before any colon; its fields are "Name: value".
    if (line.find(' ') < line.find(':'))
      in = line.find("quillet-block") != std::string::npos;
    else if (in && line.rfind("Rss:", 0) == 0)
      rss += atol(line.c_str() + 4);
    else if (in && line.rfind("Anonymous:", 0) == 0)
      anon += atol(line.c_str() + 10);
  }
  return {rss, anon};
}

class EditAdopt : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, u"static", u"parent", WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
    edit_ = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 0, 0, 300, 200,
                            parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
    SendMessageW(edit_, EM_LIMITTEXT, 0, 0);
  }
  void TearDown() override { DestroyWindow(parent_); }

  // The control's text, lines and handle agree with the model, then edits at the front, in the
  // middle and at the end land where they should.
  void ExpectTextAndEdits(std::u16string model) {
    std::u16string got = TextOf(edit_);
    size_t diff = 0;
    while (diff < got.size() && diff < model.size() && got[diff] == model[diff]) ++diff;
    ASSERT_TRUE(got == model) << "sizes " << got.size() << " " << model.size() << ", first difference at " << diff;
    size_t lines = 1;
    for (char16_t c : model) lines += c == u'\n';
    EXPECT_EQ(SendMessageW(edit_, EM_GETLINECOUNT, 0, 0), LRESULT(lines));
    EXPECT_EQ(SendMessageW(edit_, EM_LINEFROMCHAR, WPARAM(model.size()), 0), LRESULT(lines - 1));
    struct Step {
      size_t at, len;
      std::u16string with;
    } steps[] = {{0, 0, u"<front>\n"}, {model.size() / 2, 3, u"\u00e9"}, {model.size() - 1, 1, u"end"}, {5, 100000, u""}};
    for (const Step& s : steps) {
      SendMessageW(edit_, EM_SETSEL, WPARAM(s.at), LPARAM(s.at + s.len));
      SendMessageW(edit_, EM_REPLACESEL, 0, LPARAM(s.with.c_str()));
      model.replace(s.at, s.len, s.with);
      std::u16string now = TextOf(edit_);
      size_t d = 0;
      while (d < now.size() && d < model.size() && now[d] == model[d]) ++d;
      ASSERT_TRUE(now == model) << "after replacing at " << s.at << ": sizes " << now.size() << " " << model.size()
                                << ", first difference at " << d;
    }
    EXPECT_TRUE(Locked(edit_) == model);
  }

  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
};

// What the sender does with its block once the control has the text.
enum class After { Nothing, Writes, Frees, GrowsAndWrites, Shrinks };
struct SenderCase {
  const char* name;
  After after;
};
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class EditAdoptSender : public EditAdopt, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(EditAdoptSender, TheControlsTextIsWhatWasSent) {
  std::u16string sent = Pattern(kUnits, 3);
  HLOCAL h = Block(sent);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(h)));

  std::u16string mine = Pattern(kUnits, 11);  // what the sender writes afterwards
  size_t keep = kUnits;
  switch (GetParam().after) {
    case After::Nothing: mine = sent; break;
    case After::Writes: std::char_traits<char16_t>::copy(static_cast<char16_t*>(h), mine.c_str(), kUnits + 1); break;
    case After::Frees:
      ASSERT_EQ(LocalFree(h), nullptr);
      h = nullptr;
      break;
    case After::GrowsAndWrites: {
      h = LocalReAlloc(h, (2 * kUnits + 1) * sizeof(char16_t), LMEM_MOVEABLE);
      ASSERT_NE(h, nullptr);
      auto* p = static_cast<char16_t*>(h);
      EXPECT_TRUE(std::u16string(p, kUnits) == sent) << "growing keeps the sender's bytes";
      mine = Pattern(2 * kUnits, 5);
      std::char_traits<char16_t>::copy(p, mine.c_str(), mine.size() + 1);
      keep = mine.size();
      break;
    }
    case After::Shrinks:
      h = LocalReAlloc(h, (kUnits / 4 + 1) * sizeof(char16_t), LMEM_MOVEABLE);
      ASSERT_NE(h, nullptr);
      keep = kUnits / 4;
      mine = sent.substr(0, keep);
      break;
  }
  ExpectTextAndEdits(sent);
  // The control's edits never reach the sender's block.
  if (h) {
    EXPECT_TRUE(std::u16string(static_cast<const char16_t*>(h), keep) == mine.substr(0, keep));
    EXPECT_EQ(LocalFree(h), nullptr);
  }
  SetWindowTextW(edit_, u"");
  EXPECT_EQ(MemoryFilesOpen(), 0) << "no memory file outlives both sides";
}

INSTANTIATE_TEST_SUITE_P(Senders, EditAdoptSender,
                         ::testing::Values(SenderCase{"KeepsIt", After::Nothing}, SenderCase{"WritesIt", After::Writes},
                                           SenderCase{"FreesIt", After::Frees},
                                           SenderCase{"GrowsAndWritesIt", After::GrowsAndWrites},
                                           SenderCase{"ShrinksIt", After::Shrinks}),
                         [](const ::testing::TestParamInfo<SenderCase>& i) { return std::string(i.param.name); });

// Text that does not start a block, or a block too small to share, is copied as before.
TEST_F(EditAdopt, TextInsideABlockIsCopied) {
  std::u16string sent = Pattern(kUnits, 2);
  HLOCAL h = Block(u"#" + sent);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<char16_t*>(h);
  ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(p + 1)));
  std::char_traits<char16_t>::assign(p, kUnits, u'z');
  ExpectTextAndEdits(sent);
  LocalFree(h);
}

// Once the sender lets go, the first edit makes the shared pages the control's own, without
// copying them, and the memory file keeps no page of the sender's: the text is never held twice.
TEST_F(EditAdopt, TheFirstEditAfterTheSenderLetsGoTakesThePagesOver) {
  std::u16string sent = Pattern(kUnits, 4);
  HLOCAL h = Block(sent);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(h)));
  auto [rss, anon] = MemoryFileMappings();
  long textKb = long(kUnits * 2 / 1024);
  EXPECT_GE(rss, textKb * 9 / 10) << "the control maps the sender's pages";
  EXPECT_LT(anon, textKb / 10) << "nothing was copied";
  LocalFree(h);
  EXPECT_EQ(MemoryFilesOpen(), 1) << "the control's hold on the file";
  SendMessageW(edit_, EM_SETSEL, 0, 0);
  SendMessageW(edit_, EM_REPLACESEL, 0, LPARAM(u"!"));
  std::tie(rss, anon) = MemoryFileMappings();
  EXPECT_GE(rss, textKb * 9 / 10) << "the pages are the control's, in place";
  EXPECT_LE(rss, textKb + 64) << "only the text's pages";
  EXPECT_LT(anon, textKb / 10) << "nothing was copied";
  EXPECT_EQ(MemoryFilesOpen(), 0);
  EXPECT_TRUE(TextOf(edit_) == u"!" + sent);
  ExpectTextAndEdits(u"!" + sent);
}

// An edit while the sender still holds its block stays the control's own: once the sender lets
// go, the text keeps it.
TEST_F(EditAdopt, AnEditBeforeTheSenderLetsGoIsKept) {
  std::u16string sent = Pattern(kUnits, 6);
  HLOCAL h = Block(sent);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(h)));
  SendMessageW(edit_, EM_SETSEL, 10, 12);
  SendMessageW(edit_, EM_REPLACESEL, 0, LPARAM(u"<early>"));
  std::u16string model = sent;
  model.replace(10, 2, u"<early>");
  LocalFree(h);
  SendMessageW(edit_, EM_SETSEL, 0, 0);
  SendMessageW(edit_, EM_REPLACESEL, 0, LPARAM(u"!"));
  model.insert(0, u"!");
  EXPECT_EQ(MemoryFilesOpen(), 0);
  ExpectTextAndEdits(model);
}

// A text that came from a block, edited or not, is no single mapping of the control's own: a whole
// new text of another size from an ordinary buffer still replaces it.
TEST_F(EditAdopt, AWholeNewTextOfAnotherSizeReplacesATakenOverText) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "after the first edit" : "before any edit");
    std::u16string sent = Pattern(kUnits, 4);
    HLOCAL h = Block(sent);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(h)));
    LocalFree(h);
    if (edited) {
      SendMessageW(edit_, EM_SETSEL, 0, 0);
      SendMessageW(edit_, EM_REPLACESEL, 0, LPARAM(u"!"));
    }
    std::u16string other = Pattern(kUnits * 2, 5);
    ASSERT_TRUE(SendMessageW(edit_, WM_SETTEXT, 0, LPARAM(other.c_str())));
    ExpectTextAndEdits(other);
  }
}

}  // namespace
