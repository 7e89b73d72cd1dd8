// The file dialogs' pure rules: filter lists, patterns, paths, the default extension and how
// a result is written back.
#include <gtest/gtest.h>

#include "dialogs/filedialog_logic.h"

using namespace plat::filedialog;

// Checks the string rules behind the file dialogs by calling each function directly with literals.
// They cover the way from request to result: a filter list is split into pairs, names are matched
// against patterns, paths are taken apart and resolved, a default extension is added, and the
// result is written to the caller's structure with its offsets. The tests share no state and can
// run in any order.
TEST(FileDialogRules, DecodesFilterPairsInOrder) {
  static const WCHAR standard[] = u"Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";
  FilterPairs pairs = DecodeFilters(standard);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::u16string, std::u16string>{u"Text (*.txt)", u"*.txt"}));
  EXPECT_EQ(pairs[1], (std::pair<std::u16string, std::u16string>{u"All (*.*)", u"*.*"}));

  static const WCHAR withExt[] = u".log\0.log\0Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";
  pairs = DecodeFilters(withExt);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, u".log");
  EXPECT_EQ(pairs[0].second, u".log");
  EXPECT_EQ(pairs[2].second, u"*.*");

  EXPECT_TRUE(DecodeFilters(nullptr).empty());
  // The first text is already empty, which ends the list before any pair is read.
  EXPECT_TRUE(DecodeFilters(u"\0").empty());
  // After "Orphan" comes the empty string that ends the list, so there is no pattern to pair it
  // with and only the first pair is kept.
  static const WCHAR dangling[] = u"Text\0*.txt\0Orphan\0";  // a text without its pattern
  EXPECT_EQ(DecodeFilters(dangling).size(), 1u);
}

TEST(FileDialogRules, PatternsMatchAsUsersExpect) {
  // A pattern that starts with a dot is compared with the end of the name: "data.log" ends in
  // ".log", while "catalog" has no dot there. "*.*" also takes names without a dot, a space after
  // ';' is skipped, case is ignored, and an empty pattern matches nothing.
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"notes.txt", u"*.txt", true},   {u"NOTES.TXT", u"*.txt", true},    {u"notes.txt.bak", u"*.txt", false},
      {u"notes", u"*.*", true},         {u"a.b.c", u"*.*", true},          {u"data.log", u".log", true},
      {u"DATA.LOG", u".log", true},     {u"catalog", u".log", false},      {u"x.log", u"*.log;*.txt", true},
      {u"x.txt", u"*.log; *.txt", true}, {u"x.md", u"*.log;*.txt", false}, {u"readme", u"readme", true},
      {u"a1.txt", u"a?.txt", true},     {u"a12.txt", u"a?.txt", false},    {u"x.5\\readme", u".5\\readme", true},
      {u"anything", u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).c_str();
}

TEST(FileDialogRules, DevicePathArithmetic) {
  EXPECT_EQ(NameOf(u"\\home\\ann\\a.txt"), u"a.txt");
  EXPECT_EQ(FolderOf(u"\\home\\ann\\a.txt"), u"\\home\\ann");
  EXPECT_EQ(FolderOf(u"\\a.txt"), u"\\");
  EXPECT_EQ(ParentOf(u"\\home\\ann"), u"\\home");
  EXPECT_EQ(ParentOf(u"\\home"), u"\\");
  // The root is its own parent, so going up repeatedly stops there.
  EXPECT_EQ(ParentOf(u"\\"), u"\\");
  EXPECT_EQ(Join(u"\\", u"etc"), u"\\etc");
  EXPECT_EQ(Join(u"\\home", u"x"), u"\\home\\x");
  EXPECT_EQ(Resolve(u"\\home\\ann", u"x.txt"), u"\\home\\ann\\x.txt");
  // ".." drops "ann", "bob" is added, "." changes nothing and "y" is added.
  EXPECT_EQ(Resolve(u"\\home\\ann", u"..\\bob\\.\\y"), u"\\home\\bob\\y");
  // A leading '\' replaces the current folder, and the doubled separator counts as one.
  EXPECT_EQ(Resolve(u"\\home\\ann", u"\\tmp\\\\z"), u"\\tmp\\z");
  EXPECT_EQ(Resolve(u"\\", u"..\\..\\"), u"\\");
}

TEST(FileDialogRules, DefaultExtensionOnlyForNamesWithout) {
  EXPECT_EQ(ApplyDefExt(u"\\d\\letter", u"txt"), u"\\d\\letter.txt");
  EXPECT_EQ(ApplyDefExt(u"\\d\\letter.md", u"txt"), u"\\d\\letter.md");
  EXPECT_EQ(ApplyDefExt(u"\\d.x\\letter", u"log"), u"\\d.x\\letter.log");  // a dot in the folder does not count
  EXPECT_EQ(ApplyDefExt(u"\\d\\letter", u""), u"\\d\\letter");
  EXPECT_TRUE(IsValidTypedName(u"my notes.txt"));
  EXPECT_TRUE(IsValidTypedName(u"..\\up.txt"));
  EXPECT_FALSE(IsValidTypedName(u""));
  EXPECT_FALSE(IsValidTypedName(u"a/b"));
  EXPECT_FALSE(IsValidTypedName(u"a|b"));
}

TEST(FileDialogRules, ResultFitsOrLeavesTheBufferUntouched) {
  WCHAR buf[12];
  // Filling with a visible character makes a missing terminator show up in the string comparison.
  std::fill(std::begin(buf), std::end(buf), u'#');
  buf[0] = 0;
  OPENFILENAMEW ofn{};
  ofn.lpstrFile = buf;
  ofn.nMaxFile = 12;
  EXPECT_TRUE(StoreResult(ofn, u"\\a\\bcd.txt"));  // 10 units + terminator
  EXPECT_EQ(std::u16string(buf), u"\\a\\bcd.txt");
  // "\a\" takes 3 units, so the name starts at 3. "bcd." takes 4 more, so the extension starts at
  // 7, after its dot.
  EXPECT_EQ(ofn.nFileOffset, 3);
  EXPECT_EQ(ofn.nFileExtension, 7);

  // 3 + 6 + 2 = 11 units, and the terminator fills the twelfth.
  EXPECT_TRUE(StoreResult(ofn, u"\\a\\bcdefg.t"));  // exactly nMaxFile - 1 units
  EXPECT_FALSE(StoreResult(ofn, u"\\a\\bcdefgh.t"));  // one too many
  EXPECT_EQ(std::u16string(buf), u"\\a\\bcdefg.t");
  EXPECT_FALSE(StoreResult(ofn, u""));

  WCHAR proposed[6] = {u'a', u'b', u'c', u'd', u'e', u'f'};  // no terminator within nMaxFile
  OPENFILENAMEW p{};
  p.lpstrFile = proposed;
  p.nMaxFile = 4;
  // Reading stops at nMaxFile, so a proposal without a terminator yields its first 4 units and
  // nothing beyond.
  EXPECT_EQ(ProposedPath(p), u"abcd");
}
