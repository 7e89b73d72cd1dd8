// The real program under a Japanese, an English and the C locale, read from outside through the
// station as any other process would: the save question, the not-found box, a dialog's labels.
#include "app_harness.h"
#include "../support/quillet_instances.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

using namespace harness;
using namespace instances;

namespace {

struct Language {
  const char* locale;
  const char16_t* savePrompt;
  const char16_t* notFoundSuffix;  // after the quoted find text
  const char16_t* caseLabel;       // the Find dialog's label beside its check box
};

const Language kLanguages[] = {
    {"ja_JP.UTF-8", u"\u5909\u66F4\u3092\u4FDD\u5B58\u3057\u307E\u3059\u304B\uFF1F",
     u"\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093", u"Case Sensitive"},
    {"en_US.UTF-8", u"Save changes?", u" was not found.", u"Match case"},
    {"C.UTF-8", u"\u5909\u66F4\u3092\u4FDD\u5B58\u3057\u307E\u3059\u304B\uFF1F",
     u"\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093", u"Case Sensitive"},
};

BOOL CALLBACK CollectTexts(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<std::u16string>*>(l)->push_back(TextOf(h));
  return TRUE;
}

class LanguagesFromOutside : public InstancesTest {
 protected:
  // Starts an instance of its own under this locale alone, and returns its main window.
  HWND LaunchUnder(const char* locale) {
    instances::LaunchSpec launch;
    launch.args = {"-new"};
    launch.unset = {"LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    launch.env = {{"LANG", locale}};
    pid_t pid = LaunchWith(std::move(launch));
    pid_ = pid;
    HWND found = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      for (HWND h : Instances())
        if (pid_t(PidOf(h)) == pid && EditorOf(h)) found = h;
      return found != nullptr;
    })) << "no window under " << locale;
    return found;
  }

  // A top-level dialog of the instance (class #32770) other than notThis with control id, or null.
  HWND DialogWith(int id, HWND notThis = nullptr) {
    HWND found = nullptr;
    WaitFor([&] {
      for (const TopLevel& t : TopLevels())
        if (pid_t(t.pid) == pid_ && t.hwnd != notThis && lstrcmpiW(t.cls.c_str(), u"#32770") == 0 &&
            GetDlgItem(t.hwnd, id))
          found = t.hwnd;
      return found != nullptr;
    });
    return found;
  }

  // The text of a message box as its static (id 0xFFFF) carries it.
  static std::u16string BoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? TextOf(text) : u"(no static)";
  }

  pid_t pid_ = 0;
};

TEST_F(LanguagesFromOutside, SaveQuestionOnExitInTheLocalesLanguage) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.locale);
    HWND main = LaunchUnder(lang.locale);
    ASSERT_NE(main, nullptr);
    HWND edit = EditorOf(main);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"unsaved"));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(edit, EM_GETMODIFY, 0, 0) != 0; }));
    // Posted: the question holds the instance in its box until it is answered.
    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, IDM_EXIT, 0));
    HWND box = DialogWith(IDNO);
    ASSERT_NE(box, nullptr) << "Exit asked nothing";
    EXPECT_EQ(BoxText(box), lang.savePrompt);
    EXPECT_TRUE(GetDlgItem(box, IDYES) && GetDlgItem(box, IDCANCEL));
    // No: the instance ends without saving.
    ASSERT_TRUE(PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0));
    EXPECT_EQ(Reap(pid_), 0);
  }
}

TEST_F(LanguagesFromOutside, NotFoundBoxAndFindDialogInTheLocalesLanguage) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.locale);
    HWND main = LaunchUnder(lang.locale);
    ASSERT_NE(main, nullptr);
    SendMessageW(EditorOf(main), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"nothing to see here"));
    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, IDM_FIND, 0));
    HWND find = DialogWith(IDC_FIND_TEXT);
    ASSERT_NE(find, nullptr) << "Find showed no dialog";
    std::vector<std::u16string> labels;
    EnumChildWindows(find, CollectTexts, reinterpret_cast<LPARAM>(&labels));
    EXPECT_NE(std::find(labels.begin(), labels.end(), lang.caseLabel), labels.end());
    SendMessageW(GetDlgItem(find, IDC_FIND_TEXT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"absent"));
    ASSERT_TRUE(PostMessageW(find, WM_COMMAND, IDOK, 0));
    HWND box = DialogWith(IDOK, find);
    ASSERT_NE(box, nullptr) << "an absent word was reported by nothing";
    EXPECT_EQ(BoxText(box), std::u16string(u"\"absent\"") + lang.notFoundSuffix);
    ASSERT_TRUE(PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0));
    // The document is untouched, so Exit ends the instance without a question.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, IDM_EXIT, 0));
    EXPECT_EQ(Reap(pid_), 0);
  }
}

}  // namespace
