// Saving converts and writes the text a piece at a time: wherever a piece ends, the file holds
// the bytes one conversion of the whole text gives, and the space reserved for the replacement
// file is exactly what is then written.
#include "app_harness.h"
#include "kernel/files.h"

#include <cstdlib>

using namespace harness;

namespace {

struct Row {
  const char* name;
  const EncodingEntry* row;
  const char* acp;  // QUILLET_ACP while it saves, for the ANSI row
};

std::vector<Row> Rows() {
  return {{"UTF-8", &g_encodings[1], nullptr},
          {"UTF-16", &g_encodings[0], nullptr},
          {"Windows-1252", Windows1252Encoding(), nullptr},
          {"ANSI 932", AnsiEncoding(), "932"}};
}

std::string Mark(const EncodingEntry* row) { return std::string(reinterpret_cast<const char*>(row->bom), size_t(row->bomLength)); }

std::string Utf16Bytes(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

// What one conversion of the whole text gives, after the mark.
std::string OneConversion(const EncodingEntry* row, const std::u16string& text) {
  if (row->kind == EncodingUtf16Le) return Mark(row) + Utf16Bytes(text);
  UINT cp = EncodingCodePage(row);
  int n = WideCharToMultiByte(cp, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(cp, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return Mark(row) + out;
}

class SavePieces : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = WriteHostFile("doc.txt", "old");
    ASSERT_EQ(Start(Device(path_)), 1);
    AnswerBoxes({IDOK});
  }
  void TearDown() override {
    g_savePieceUnits = savedPiece_;
    unsetenv("QUILLET_ACP");
  }
  // Saves text in the row's encoding with pieces of the given units; "" when the file then
  // holds expected and the reservation matched the bytes written, else what differed.
  std::string SaveAndCheck(const Row& r, const std::u16string& text, SIZE_T piece, const std::string& expected) {
    if (r.acp) setenv("QUILLET_ACP", r.acp, 1);
    g_savePieceUnits = piece;
    g_app.encoding = r.row;
    SetEditorText(text);
    TypeIntoEditor(u"");
    am::ClearMessageBoxes();
    int saved = SaveDocument();
    std::string problem;
    if (!saved || !Boxes().empty()) {
      problem = "the save failed";
    } else {
      std::string got = FileContents(path_);
      plat::kernel::ReplacementRecord rec = plat::kernel::LastCommittedReplacement();
      if (got != expected)
        problem = "the bytes differ (" + std::to_string(got.size()) + " bytes, expected " +
                  std::to_string(expected.size()) + ")";
      else if (rec.reserved != expected.size() || rec.written != expected.size())
        problem = "reserved " + std::to_string(rec.reserved) + ", wrote " + std::to_string(rec.written) +
                  ", the file has " + std::to_string(expected.size());
    }
    if (r.acp) unsetenv("QUILLET_ACP");
    return problem;
  }
  std::string path_;
  SIZE_T savedPiece_ = g_savePieceUnits;
};

// Surrogate pairs at the start, inside and at the end, next to characters of two and three
// UTF-8 bytes and one no page here holds: every piece size from one unit to more than the text
// cuts somewhere inside each of them.
TEST_F(SavePieces, EveryPieceSizeWritesTheBytesOfOneConversion) {
  const std::u16string text = u"\U0001F600a\u00e9\u20ac\u65e5\U0001F600b\r\n\U0001F600";
  struct Known {
    const char* name;
    std::string bytes;
  };
  // Written out by hand for the pages whose bytes are fixed; a pair is one character, so one
  // default character where the page lacks it.
  const Known known[] = {
      {"UTF-8",
       "\xEF\xBB\xBF"
       "\xF0\x9F\x98\x80" "a" "\xC3\xA9" "\xE2\x82\xAC" "\xE6\x97\xA5" "\xF0\x9F\x98\x80" "b\r\n" "\xF0\x9F\x98\x80"},
      {"UTF-16", "\xFF\xFE" + Utf16Bytes(text)},
      {"Windows-1252", "?a\xE9\x80??b\r\n?"},
  };
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    if (r.acp) setenv("QUILLET_ACP", r.acp, 1);
    std::string whole = OneConversion(r.row, text);
    if (r.acp) unsetenv("QUILLET_ACP");
    for (const Known& k : known) {
      if (std::string(k.name) == r.name) {
        ASSERT_EQ(whole, k.bytes) << "one conversion is not the expected bytes";
      }
    }
    for (SIZE_T piece = 1; piece <= text.size() + 1; ++piece) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " units");
      EXPECT_EQ(SaveAndCheck(r, text, piece, whole), "");
    }
  }
}

// Many pieces of a few thousand units: characters of three UTF-8 bytes fill each piece's
// buffer to its most, pairs fall across every cut, and an empty text writes the mark alone.
TEST_F(SavePieces, LongTextsAndTheEmptyText) {
  const SIZE_T piece = 4096;
  std::u16string cjk;
  while (cjk.size() < 5 * piece) cjk += u"\u65e5\u672c\u8a9e";
  std::u16string pairs;
  for (int k = 1; k <= 5; ++k) {
    pairs.append(k * piece - 1 - pairs.size(), u'x');
    pairs += u"\U0001F600";
  }
  pairs += u"\u00e9nd";
  const std::u16string texts[] = {cjk, pairs, u""};
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    for (const std::u16string& text : texts) {
      SCOPED_TRACE(std::to_string(text.size()) + " units");
      if (r.acp) setenv("QUILLET_ACP", r.acp, 1);
      std::string whole = OneConversion(r.row, text);
      if (r.acp) unsetenv("QUILLET_ACP");
      EXPECT_EQ(SaveAndCheck(r, text, piece, whole), "");
    }
  }
}

}  // namespace
