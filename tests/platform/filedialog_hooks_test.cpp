// The open and save dialogs answered by the automation hook: what they record, the chosen
// path with the default extension and length rules, and cancelling.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>

#include "automation/automation.h"

namespace am = plat::automation;

namespace {

// Runs the open and save dialogs with a handler standing in for the user. A test builds a Request,
// installs a handler with OnFileDialog, calls GetOpenFileNameW or GetSaveFileNameW, and then
// checks the return value, the caller's buffer and the record left behind. The handler returns
// true to accept the path it puts in chosen and false to cancel. Records pile up across calls, so
// the fixture notes their number before each test and counts from there.
const WCHAR kStandard[] = u"Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";

// Holds the buffer and the structure that points into it. A copied Request would still point at
// the first one's buffer, so use it where it was built. The proposed path is copied without a
// length check and must stay under 260 units to keep the zero terminator.
struct Request {
  WCHAR file[260] = {};
  OPENFILENAMEW ofn{};
  Request(const char16_t* proposed, const WCHAR* filter, const WCHAR* defExt, DWORD maxFile = 260) {
    std::u16string p = proposed;
    std::copy(p.begin(), p.end(), file);
    ofn.lStructSize = sizeof ofn;
    // Not a real window, only a value the test can recognise when the record hands it back.
    ofn.hwndOwner = reinterpret_cast<HWND>(0x1230);
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = maxFile;
    ofn.lpstrDefExt = defExt;
  }
};

class FileDialogHooks : public ::testing::Test {
 protected:
  void SetUp() override { start = am::FileDialogs().size(); }
  // Removes the handler, because some of them capture locals of the test that set them.
  void TearDown() override { am::OnFileDialog(nullptr); }
  // Needs at least one record, so call it only after a dialog request has been made.
  const am::FileDialogRecord& Last() { return am::FileDialogs().back(); }
  size_t start = 0;
};

TEST_F(FileDialogHooks, OpenRecordsWhatWasOfferedAndReturnsTheChoice) {
  am::OnFileDialog([](const am::FileDialogRecord&, std::u16string& chosen) {
    chosen = u"\\home\\ann\\b.txt";
    return true;
  });
  Request r(u"\\home\\ann\\a.txt", kStandard, nullptr);
  EXPECT_TRUE(GetOpenFileNameW(&r.ofn));
  EXPECT_EQ(std::u16string(r.file), u"\\home\\ann\\b.txt");
  ASSERT_EQ(am::FileDialogs().size(), start + 1);
  const auto& rec = Last();
  EXPECT_FALSE(rec.save);
  EXPECT_EQ(rec.owner, reinterpret_cast<HWND>(0x1230));
  ASSERT_EQ(rec.filters.size(), 2u);
  EXPECT_EQ(rec.filters[0].first, u"Text (*.txt)");
  EXPECT_EQ(rec.filters[0].second, u"*.txt");
  EXPECT_EQ(rec.filters[1].first, u"All (*.*)");
  EXPECT_EQ(rec.filters[1].second, u"*.*");
  EXPECT_EQ(rec.defExt, u"");
  EXPECT_EQ(rec.proposedPath, u"\\home\\ann\\a.txt");
  EXPECT_EQ(rec.maxFile, 260u);
  // The file name starts after "\home\ann\", which is 1 + 4 + 1 + 3 + 1 = 10 units.
  EXPECT_EQ(r.ofn.nFileOffset, 10);
}

TEST_F(FileDialogHooks, SaveAppliesTheDefaultExtensionAndOffersTheExtensionPairFirst) {
  static const WCHAR filter[] = u".log\0.log\0Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";
  // The third case has its only dot in the folder part, so the name still gets ".txt". The fourth
  // passes no default extension and comes back as chosen.
  struct Case {
    const char16_t* chosen;
    const WCHAR* defExt;
    const char16_t* want;
  } cases[] = {
      {u"\\d\\report", u"log", u"\\d\\report.log"},
      {u"\\d\\report.txt", u"log", u"\\d\\report.txt"},
      {u"\\d.x\\report", u"txt", u"\\d.x\\report.txt"},
      {u"\\d\\report", nullptr, u"\\d\\report"},
  };
  for (const auto& c : cases) {
    am::OnFileDialog([&](const am::FileDialogRecord& rec, std::u16string& chosen) {
      EXPECT_TRUE(rec.save);
      chosen = c.chosen;
      return true;
    });
    Request r(u"\\My Documents\\data.log", filter, c.defExt);
    EXPECT_TRUE(GetSaveFileNameW(&r.ofn));
    EXPECT_EQ(std::u16string(r.file), c.want);
    // A null default extension is recorded as an empty string.
    EXPECT_EQ(Last().defExt, c.defExt ? c.defExt : u"");
    ASSERT_EQ(Last().filters.size(), 3u);
    EXPECT_EQ(Last().filters[0], (std::pair<std::u16string, std::u16string>{u".log", u".log"}));
  }
}

TEST_F(FileDialogHooks, CancelAndTooLongLeaveTheBufferUntouched) {
  am::OnFileDialog([](const am::FileDialogRecord&, std::u16string&) { return false; });
  Request open(u"\\keep\\me.txt", kStandard, nullptr);
  EXPECT_FALSE(GetOpenFileNameW(&open.ofn));
  EXPECT_EQ(std::u16string(open.file), u"\\keep\\me.txt");
  Request save(u"\\keep\\me.txt", kStandard, u"txt");
  EXPECT_FALSE(GetSaveFileNameW(&save.ofn));
  EXPECT_EQ(std::u16string(save.file), u"\\keep\\me.txt");
  EXPECT_EQ(am::FileDialogs().size(), start + 2) << "cancelled requests are recorded too";

  // 259 units fit in 260; 260 do not. The default extension counts.
  std::u16string longest = u"\\" + std::u16string(254, u'a');  // 255 units, + ".txt" = 259
  am::OnFileDialog([&](const am::FileDialogRecord&, std::u16string& chosen) {
    chosen = longest;
    return true;
  });
  Request fits(u"", kStandard, u"txt");
  EXPECT_TRUE(GetSaveFileNameW(&fits.ofn));
  EXPECT_EQ(std::u16string(fits.file).size(), 259u);
  // The handler holds longest by reference, so it now returns 256 units. With ".txt" that makes
  // 260, which leaves no room for the terminator.
  longest += u"b";
  Request tooLong(u"\\old.txt", kStandard, u"txt");
  EXPECT_FALSE(GetSaveFileNameW(&tooLong.ofn));
  EXPECT_EQ(std::u16string(tooLong.file), u"\\old.txt");
  // The stated limit is 8 although the array has 260 zeroed units, so the 8 units of "\old.txt"
  // can still be read back as a terminated string below.
  Request small(u"\\old.txt", kStandard, nullptr, 8);
  am::OnFileDialog([](const am::FileDialogRecord&, std::u16string& chosen) {
    chosen = u"\\abcdefg";  // 8 units: no room for the terminator
    return true;
  });
  EXPECT_FALSE(GetOpenFileNameW(&small.ofn));
  EXPECT_EQ(std::u16string(small.file), u"\\old.txt");
  EXPECT_EQ(Last().maxFile, 8u);
}

TEST_F(FileDialogHooks, BadRequestsFailWithoutAsking) {
  bool asked = false;
  // Assigns and accepts in one go, so a single call to the handler would leave the flag set.
  am::OnFileDialog([&](const am::FileDialogRecord&, std::u16string&) { return asked = true; });
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  EXPECT_FALSE(GetSaveFileNameW(&ofn));  // no buffer
  EXPECT_FALSE(asked);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
