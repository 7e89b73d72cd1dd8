// The two resource sets, Japanese (1041) and English (1033), against each other, and the
// choice between them that the locale makes.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/resources.h"
#include "kernel/settings.h"
#include "launcher/embedded_resources.h"
#include "resource.h"

namespace res = plat::resources;
using plat::settings::UiLanguage;

namespace {

// The Windows language identifiers 0x0411 and 0x0409 in decimal, the form an entry's language
// field is compared in.
constexpr uint16_t kJapanese = 1041, kEnglish = 1033;
// Plain integers rather than the RT_ pointer macros, because a parsed entry carries its type as a
// number.
constexpr uint16_t kMenu = 4, kDialog = 5, kStrings = 6;

// Returned by value, so the loops below can range over the call itself; the temporary lives until
// the loop ends.
std::vector<res::Entry> Entries() {
  return res::Parse(plat::launcher::EmbeddedResources());
}

// Label for failure messages, such as "type 5 name 106". A text name is cut to the low byte of
// each UTF-16 unit, which leaves ASCII names readable.
std::string Describe(const res::Entry& e) {
  std::string s = "type " + std::to_string(e.type.number) + " name ";
  if (e.name.isNumber) return s + std::to_string(e.name.number);
  for (char16_t c : e.name.name) s += static_cast<char>(c);
  return s;
}

// The printf conversions of a text, in order ("%s", "%d", "%%"...).
std::vector<std::u16string> Conversions(const std::u16string& s) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'%') continue;
    // j walks over flags, width, precision and length modifiers and stops on the conversion
    // letter. For "%-5d" it passes '-' and '5' and stops on 'd', so four characters are taken.
    size_t j = i + 1;
    while (j < s.size() && std::u16string_view(u"-+ #0123456789.lhI*").find(s[j]) != std::u16string_view::npos) ++j;
    // A '%' whose conversion letter never comes before the end of the text adds nothing.
    if (j < s.size()) out.push_back(s.substr(i, j - i + 1));
    // Resuming after the conversion letter keeps "%%" one entry. Otherwise, in "%% %ls", the
    // second '%' would start a false "% %".
    i = j;
  }
  return out;
}

// The strings of one 16-string block by id.
std::map<int, std::u16string> Block(std::span<const uint8_t> d, int first) {
  std::map<int, std::u16string> out;
  size_t pos = 0;
  // The block is a run of slots, each a little-endian 16-bit count of UTF-16 units followed by
  // that many units, with no terminator. A slot can therefore be found only by walking over those
  // before it.
  for (int i = 0; i < 16 && pos + 2 <= d.size(); ++i) {
    size_t len = d[pos] | (d[pos + 1] << 8);
    pos += 2;
    std::u16string s;
    // The size check ends the copy where the data ends, even if the count promises more.
    for (size_t k = 0; k < len && pos + 2 <= d.size(); ++k, pos += 2) s += static_cast<char16_t>(d[pos] | (d[pos + 1] << 8));
    // A zero count means the id has no string. Leaving it out of the map lets the caller compare
    // which ids exist.
    if (len) out[first + i] = s;
  }
  return out;
}

// Walks both trees in step and appends the English texts to the list, parent before children, so
// the caller can check them for untranslated text. It returns void because gtest's ASSERT macros
// need that.
void ExpectSameMenus(const std::vector<res::MenuItem>& ja, const std::vector<res::MenuItem>& en,
                     std::vector<std::u16string>& texts) {
  // Guards the indexing of en below. A mismatch leaves only this level of the recursion; the
  // callers above go on with their next items.
  ASSERT_EQ(ja.size(), en.size());
  for (size_t i = 0; i < ja.size(); ++i) {
    EXPECT_EQ(ja[i].flags, en[i].flags) << i;
    EXPECT_EQ(ja[i].id, en[i].id) << i;
    // Wording may differ between the languages, but an item without text must lack it in both.
    EXPECT_EQ(ja[i].text.empty(), en[i].text.empty()) << ja[i].id;
    // The key name after the tab is the same key in both.
    auto key = [](const std::u16string& t) { return t.find(u'\t') == std::u16string::npos ? u"" : t.substr(t.find(u'\t')); };
    // The compared part starts at the tab itself: "Undo\tCtrl+Z" gives "\tCtrl+Z", and a text
    // without a tab gives an empty string, so a key present in one language only also fails.
    EXPECT_EQ(key(ja[i].text), key(en[i].text)) << ja[i].id;
    texts.push_back(en[i].text);
    ExpectSameMenus(ja[i].children, en[i].children, texts);
  }
}

// U+3000 upwards takes in Japanese punctuation, kana, kanji and full-width forms such as U+FF1F.
// Other scripts lie there too, which does no harm when the text should be English.
bool HasJapanese(const std::u16string& s) {
  for (char16_t c : s)
    if (c >= 0x3000) return true;
  return false;
}

}  // namespace

TEST(ResourceLanguages, TheLocaleChoosesAsGettextReadsIt) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    UiLanguage want;
  };
  // Null stands for an unset variable and must act like an empty one. A LANGUAGE list is tried
  // from left to right: "fr:ja:en" passes over fr and stops at ja, while "fr:de" matches nothing
  // and leaves the choice to LANG.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, UiLanguage::Neutral},
      {"", "", "", "", UiLanguage::Neutral},
      {nullptr, nullptr, nullptr, "C", UiLanguage::Neutral},
      {nullptr, nullptr, nullptr, "C.UTF-8", UiLanguage::Neutral},
      {nullptr, nullptr, nullptr, "POSIX", UiLanguage::Neutral},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},
      {nullptr, nullptr, nullptr, "ja_JP.eucJP", UiLanguage::Japanese},
      {nullptr, nullptr, nullptr, "ja", UiLanguage::Japanese},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", UiLanguage::Other},
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", UiLanguage::Other},
      {nullptr, nullptr, nullptr, "de_DE@euro", UiLanguage::Other},
      {nullptr, nullptr, nullptr, "java", UiLanguage::Other},  // not "ja": the whole code counts
      // LC_ALL over LC_MESSAGES over LANG.
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", UiLanguage::Other},
      {nullptr, "C", "en_US.UTF-8", "en_US.UTF-8", UiLanguage::Neutral},
      {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", UiLanguage::Japanese},
      {nullptr, "", "en_US.UTF-8", "ja_JP.UTF-8", UiLanguage::Other},
      // LANGUAGE goes first, except under C or POSIX, where it is ignored.
      {"ja", nullptr, nullptr, "en_US.UTF-8", UiLanguage::Japanese},
      {"en_GB:ja", nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Other},
      {"fr:ja:en", nullptr, nullptr, "de_DE.UTF-8", UiLanguage::Japanese},
      {"fr:de", nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},
      {"fr:de", nullptr, nullptr, "en_US.UTF-8", UiLanguage::Other},
      {"en", nullptr, nullptr, "C.UTF-8", UiLanguage::Neutral},
      {"en", nullptr, nullptr, nullptr, UiLanguage::Neutral},
      {"ja", "POSIX", nullptr, "en_US.UTF-8", UiLanguage::Neutral},
      {"::", nullptr, nullptr, "fr_FR.UTF-8", UiLanguage::Other},
  };
  for (const Case& c : cases) {
    // The values go in as arguments, so the cases need no change to the environment. In the
    // message an unset variable shows as "-".
    EXPECT_EQ(plat::settings::LanguageFrom(c.language, c.lcAll, c.lcMessages, c.lang), c.want)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(ResourceLanguages, EveryStringMenuAndDialogExistsInBothWithTheSameIds) {
  std::set<std::pair<int, int>> ja, en;
  for (const res::Entry& e : Entries()) {
    ASSERT_TRUE(e.language == kJapanese || e.language == kEnglish) << Describe(e) << " language " << e.language;
    if (!e.type.isNumber || (e.type.number != kMenu && e.type.number != kDialog && e.type.number != kStrings)) {
      // Everything else exists once and serves both.
      EXPECT_EQ(e.language, kJapanese) << Describe(e);
      continue;
    }
    // The sets are keyed by number, so a menu, dialog or string block with a text name could not
    // be compared.
    ASSERT_TRUE(e.name.isNumber) << Describe(e);
    (e.language == kJapanese ? ja : en).insert({e.type.number, e.name.number});
  }
  // Set equality works both ways: an entry missing from either language fails.
  EXPECT_EQ(ja, en);
  // These two lookups keep the comparison above from passing on two empty sets.
  EXPECT_TRUE(ja.count({kDialog, IDD_REPLACE}));
  EXPECT_TRUE(ja.count({kMenu, IDR_MENUBAR}));
}

TEST(ResourceLanguages, StringsHaveTheSameIdsAndConversions) {
  int compared = 0;
  for (const res::Entry& e : Entries()) {
    if (!e.type.isNumber || e.type.number != kStrings || e.language != kJapanese) continue;
    auto other = res::FindIn(e.type, e.name, kEnglish);
    ASSERT_TRUE(other.has_value()) << Describe(e);
    // Block n holds ids (n - 1) * 16 to (n - 1) * 16 + 15, so block 1 starts at id 0 and block 2
    // at id 16.
    int first = (e.name.number - 1) * 16;
    auto ja = Block(e.data, first), en = Block(*other, first);
    // Equal counts, together with the lookup of each Japanese id below, prove that the id sets are
    // equal.
    ASSERT_EQ(ja.size(), en.size()) << Describe(e);
    for (const auto& [id, text] : ja) {
      // Must come before en[id], since operator[] on a map would insert an empty string for a
      // missing id.
      ASSERT_TRUE(en.count(id)) << id;
      // Order matters as well as kind: a caller passes one argument list, whichever language is
      // loaded.
      EXPECT_EQ(Conversions(text), Conversions(en[id])) << id;
      EXPECT_FALSE(HasJapanese(en[id])) << id;
      ++compared;
    }
  }
  // Fails if the loop matched few or no strings, which would otherwise pass unnoticed.
  EXPECT_GE(compared, 6);
  // The conversion reader itself.
  EXPECT_EQ(Conversions(u"\"%s\" at %-5d, 100%% %ls"),
            (std::vector<std::u16string>{u"%s", u"%-5d", u"%%", u"%ls"}));
}

TEST(ResourceLanguages, MenusAndDialogsHaveTheSameShapeAndControls) {
  for (const res::Entry& e : Entries()) {
    if (!e.type.isNumber || e.language != kJapanese) continue;
    if (e.type.number == kMenu) {
      auto other = res::FindIn(e.type, e.name, kEnglish);
      ASSERT_TRUE(other.has_value()) << Describe(e);
      std::vector<res::MenuItem> ja, en;
      ASSERT_TRUE(res::ParseMenu(e.data, ja));
      ASSERT_TRUE(res::ParseMenu(*other, en));
      std::vector<std::u16string> texts;
      ExpectSameMenus(ja, en, texts);
      for (const auto& t : texts) EXPECT_FALSE(HasJapanese(t));
    } else if (e.type.number == kDialog) {
      auto other = res::FindIn(e.type, e.name, kEnglish);
      ASSERT_TRUE(other.has_value()) << Describe(e);
      res::DialogTemplate ja, en;
      ASSERT_TRUE(res::ParseDialog(e.data, ja));
      ASSERT_TRUE(res::ParseDialog(*other, en));
      // The item checks below report only an index; this adds the dialog it belongs to.
      SCOPED_TRACE(Describe(e));
      EXPECT_EQ(ja.style, en.style);
      EXPECT_EQ(ja.exStyle, en.exStyle);
      // Position and size must agree too, so a translation has to fit the same rectangle.
      EXPECT_EQ(std::vector<short>({ja.x, ja.y, ja.cx, ja.cy}), std::vector<short>({en.x, en.y, en.cx, en.cy}));
      EXPECT_EQ(ja.pointSize, en.pointSize);
      EXPECT_EQ(ja.faceName, en.faceName);
      EXPECT_FALSE(HasJapanese(en.title));
      ASSERT_EQ(ja.items.size(), en.items.size());
      for (size_t i = 0; i < ja.items.size(); ++i) {
        const res::DialogItem &a = ja.items[i], &b = en.items[i];
        EXPECT_EQ(a.id, b.id) << i;
        EXPECT_EQ(a.className, b.className) << i;
        EXPECT_EQ(a.style, b.style) << i;
        EXPECT_EQ(a.exStyle, b.exStyle) << i;
        EXPECT_EQ(std::vector<short>({a.x, a.y, a.cx, a.cy}), std::vector<short>({b.x, b.y, b.cx, b.cy})) << i;
        EXPECT_EQ(a.text.isNumber, b.text.isNumber) << i;
        // A numeric text refers to a resource, such as an icon, and must be the same in both. A
        // string may differ and is only checked for leftover Japanese.
        if (a.text.isNumber) EXPECT_EQ(a.text.number, b.text.number) << i;
        else EXPECT_FALSE(HasJapanese(b.text.name)) << i;
      }
    }
  }
}

TEST(ResourceLanguages, TheResourceCallsServeTheLocalesSet) {
  struct Case {
    const char* lang;
    uint16_t language;
    std::u16string prompt, notFound, saveAs;
  };
  // The neutral locale gets the Japanese set, and a language with no set of its own, such as
  // French, gets the English one. "Save as..." against "Save As..." tells the two menus apart,
  // although both are in English.
  const Case cases[] = {
      {"C.UTF-8", kJapanese, u"\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f",
       u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093", u"Save as..."},
      {"ja_JP.UTF-8", kJapanese, u"\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f",
       u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093", u"Save as..."},
      {"en_US.UTF-8", kEnglish, u"Save changes?", u" was not found.", u"Save As..."},
      {"fr_FR.UTF-8", kEnglish, u"Save changes?", u" was not found.", u"Save As..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // Set anew on each pass, so this also checks that the language can change while the process
    // runs.
    plat::settings::Override("LANG", c.lang);
    EXPECT_EQ(res::Language(), c.language);
    WCHAR buf[100];
    ASSERT_GT(LoadStringW(nullptr, IDS_SAVE_PROMPT, buf, 100), 0);
    EXPECT_EQ(std::u16string(buf), c.prompt);
    ASSERT_GT(LoadStringW(nullptr, IDS_NOT_FOUND, buf, 100), 0);
    EXPECT_EQ(std::u16string(buf), c.notFound);
    // The menu the shell builds, as the reader serves it, and what exists once: the
    // accelerators and the icon.
    auto menuData = res::Find(res::IdFrom(MAKEINTRESOURCEW(kMenu)), res::IdFrom(MAKEINTRESOURCEW(IDR_MENUBAR)));
    ASSERT_TRUE(menuData.has_value());
    std::vector<res::MenuItem> menu;
    ASSERT_TRUE(res::ParseMenu(*menuData, menu));
    ASSERT_EQ(menu.size(), 2u);
    std::u16string saveAs;
    // If the command is not directly under the second popup, saveAs stays empty and the comparison
    // fails.
    for (const auto& item : menu[1].children)
      if (item.id == IDM_SAVE_AS) saveAs = item.text;
    EXPECT_EQ(saveAs, c.saveAs);
    HMENU loaded = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MENUBAR));
    EXPECT_NE(loaded, nullptr);
    // A menu that is attached to no window has to be destroyed by whoever loaded it.
    DestroyMenu(loaded);
    // Accelerators and icons are stored under Japanese only, so in the English cases these lookups
    // must still reach that single copy.
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_ACCEL), RT_ACCELERATOR), nullptr);
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP)), nullptr);
  }
  // The override outlives the loop; without this line, later tests in the process would go on with
  // the French locale and get English strings.
  plat::settings::Override("LANG", "C.UTF-8");
}
