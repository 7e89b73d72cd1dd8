// A big file is converted a piece at a time: wherever a piece ends, inside a multi-byte
// character or an invalid sequence, the loaded text, the encoding and the lossy mark are those
// of converting the file whole.
#include "app_harness.h"

#include <random>

using namespace harness;

namespace {

struct Pieces {
  const char* name;
  std::string bytes;
  const char* acp;
  DWORD kind;  // what the whole load detects
};
void PrintTo(const Pieces& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Valid characters of one to four bytes, invalid bytes and cut sequences, in a seeded mix.
std::string RandomUtf8(unsigned seed, bool invalid) {
  std::mt19937 rnd(seed);
  const char* pieces[] = {"a", " ", "\n", "\xC3\xA9", "\xE3\x81\x82", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
  const char* bad[] = {"\xFF", "\x80", "\xE3\x81", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  std::string r;
  for (int i = 0; i < 300; ++i) {
    if (invalid && rnd() % 9 == 0) r += bad[rnd() % 7];
    else r += pieces[rnd() % 8];
  }
  return r;
}

class LoadInPieces : public ::testing::TestWithParam<Pieces> {};

TEST_P(LoadInPieces, EveryCutLoadsAsTheWholeFile) {
  const Pieces& c = GetParam();
  if (*c.acp) setenv("QUILLET_ACP", c.acp, 1);
  std::string empty = WriteHostFile("empty.txt", "");
  std::string path = WriteHostFile("doc.txt", c.bytes);
  ASSERT_EQ(Start(Device(empty)), 1);
  AnswerBoxes({IDOK});

  struct Load {
    std::u16string text;
    DWORD kind;
    int lossy;
    size_t boxes;
  };
  auto load = [&](SIZE_T piece) {
    g_convertPieceBytes = piece;
    size_t before = Boxes().size();
    AnswerFileDialogs({Device(path)});
    Command(IDM_OPEN);
    return Load{EditorText(), g_app.encoding ? g_app.encoding->kind : DWORD(-1), g_app.lossyLoad,
                Boxes().size() - before};
  };
  SIZE_T whole = g_convertPieceBytes;
  Load reference = load(whole);
  EXPECT_EQ(reference.kind, c.kind);
  EXPECT_FALSE(reference.text.empty());
  for (SIZE_T piece = 4; piece <= 13; ++piece) {
    Load cut = load(piece);
    EXPECT_EQ(cut.text, reference.text) << "piece " << piece;
    EXPECT_EQ(cut.kind, reference.kind) << "piece " << piece;
    EXPECT_EQ(cut.lossy, reference.lossy) << "piece " << piece;
    EXPECT_EQ(cut.boxes, reference.boxes) << "piece " << piece;
  }
  g_convertPieceBytes = whole;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, LoadInPieces,
    ::testing::Values(
        Pieces{"Utf8Mark", "\xEF\xBB\xBF" + Repeat("a\xC3\xA9\xE3\x81\x82 \xF0\x9F\x98\x80\xE2\x82\xAC\r\n", 12), "",
               EncodingUtf8},
        Pieces{"Utf8MarkRandomValid", "\xEF\xBB\xBF" + RandomUtf8(1, false), "", EncodingUtf8},
        Pieces{"Utf8MarkRandomInvalid", "\xEF\xBB\xBF" + RandomUtf8(2, true), "", EncodingUtf8},
        // A valid file under a UTF-8 ANSI page stays UTF-8 whatever its cuts; one bad byte in
        // its last piece makes the whole file Windows-1252.
        Pieces{"Utf8PageValid", RandomUtf8(3, false), "65001", EncodingAnsi},
        Pieces{"Utf8PageInvalidAtTheEnd", RandomUtf8(4, false) + "caf\xE9", "65001", EncodingWindows1252},
        Pieces{"Utf8PageRandomInvalid", RandomUtf8(5, true), "65001", EncodingWindows1252},
        Pieces{"Utf8PageZeroThenInvalid", RandomUtf8(6, false) + std::string("\0\xFF", 2), "65001",
               EncodingWindows1252},
        // Double-byte characters with a space or line end at least every four bytes.
        Pieces{"ShiftJis", Repeat("\x82\xA0 \x8A\xBF\r\n\x83\x41 a\x5C \x81\x40 ", 10), "932", EncodingAnsi},
        Pieces{"Latin1", Repeat("caf\xE9 na\xEFve\n", 10), "1252", EncodingAnsi}),
    [](const ::testing::TestParamInfo<Pieces>& i) { return std::string(i.param.name); });

}  // namespace
