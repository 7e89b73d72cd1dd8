// The station's frames: every kind survives a round trip, and damaged frames are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "station/frame.h"

namespace wire = plat::station::wire;
using wire::Kind;
using wire::Message;
using wire::Status;

namespace {

// Tests the wire format by encoding sample messages and decoding them whole, cut short, joined
// together or damaged. Samples supplies the messages and SampleWindow the window records in them,
// while Put32 overwrites length and count fields in the encoded bytes. Decode has three outcomes
// here: Ok with the bytes consumed, Incomplete when more bytes could still make a frame, and
// Malformed when none could. The tests poke at fixed byte offsets, so a change of field order or
// width has to be followed in them.
wire::Window SampleWindow(uint64_t h) {
  wire::Window w;
  w.hwnd = h;
  w.parent = 0;
  w.owner = h + 4;
  // A negative id checks that the sign survives the trip.
  w.id = -1;
  w.visible = true;
  // Too large for 32 bits, so a stamp cut to that width would not compare equal.
  w.stamp = 123456789012345ull;
  w.className = u"QUILLET";
  // Characters outside ASCII make both bytes of a code unit matter.
  w.text = u"a.txt - Quillet \u65e5\u672c";
  return w;
}

// The messages are picked by position elsewhere: 0 is the list request, 1 a list reply, 3 an info
// request, 10 and 11 the sends of copy data and of a string, 13 a post. Add new samples at the
// end, or correct the indexes in the tests that use them.
std::vector<Message> Samples() {
  std::vector<Message> v;
  Message m;
  m.kind = Kind::ListReq; m.id = 1; v.push_back(m);
  // The handles do not fit in 32 bits, so losing their upper half would show.
  m = {}; m.kind = Kind::ListReply; m.id = 2; m.windows = {SampleWindow(0x100000004), SampleWindow(0x100000008)};
  v.push_back(m);
  // A reply without windows is a valid frame, distinct from one that is cut short.
  m = {}; m.kind = Kind::ListReply; m.id = 3; v.push_back(m);
  m = {}; m.kind = Kind::InfoReq; m.id = 4; m.hwnd = 0x700000010; v.push_back(m);
  m = {}; m.kind = Kind::InfoReply; m.id = 5; m.flag = true; m.windows = {SampleWindow(0x700000010)}; v.push_back(m);
  m = {}; m.kind = Kind::InfoReply; m.id = 6; m.flag = false; v.push_back(m);
  m = {}; m.kind = Kind::ChildrenReq; m.id = 7; m.hwnd = 0x900000004; v.push_back(m);
  m = {}; m.kind = Kind::ChildrenReply; m.id = 8; m.handles = {0x900000008, 0x90000000c}; v.push_back(m);
  m = {}; m.kind = Kind::IsWindowReq; m.id = 9; m.hwnd = 4; v.push_back(m);
  m = {}; m.kind = Kind::BoolReply; m.id = 10; m.flag = true; v.push_back(m);
  m = {}; m.kind = Kind::SendReq; m.id = 11; m.hwnd = 0x500000004; m.msg = 0x4A; m.wParam = 0x500000004;
  // Zero bytes in the middle and at the end show that the data is carried by length and not by
  // terminator.
  m.lParam = 7; m.args = wire::Args::CopyData; m.data = {0, 1, 2, 0xFF, 0}; v.push_back(m);
  // For a string, lParam carries only whether there is one: 1 for present, 0 for null.
  m = {}; m.kind = Kind::SendReq; m.id = 12; m.msg = 0x0C; m.lParam = 1; m.args = wire::Args::String;
  m.data = wire::TextBytes(u"hello"); v.push_back(m);
  m = {}; m.kind = Kind::SendReply; m.id = 13; m.flag = true; m.result = -1; m.out1 = 3; m.out2 = 9;
  m.data = wire::TextBytes(u"xy"); v.push_back(m);
  m = {}; m.kind = Kind::PostReq; m.id = 14; m.hwnd = 0x500000004; m.msg = 0x111; m.wParam = 40030; v.push_back(m);
  m = {}; m.kind = Kind::ForegroundReq; m.id = 15; m.hwnd = 0x500000004; m.flag = true; v.push_back(m);
  return v;
}

// Writes v with its lowest byte first, as the frame's numbers are laid out: 7 becomes 07 00 00 00.
// The caller must leave four bytes from at onwards.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(StationFrame, EveryKindRoundTrips) {
  for (const Message& m : Samples()) {
    std::vector<uint8_t> bytes = wire::Encode(m);
    ASSERT_FALSE(bytes.empty());
    wire::Decoded d = wire::Decode(bytes);
    ASSERT_EQ(d.status, Status::Ok) << "kind " << int(m.kind);
    // The consumed count includes the length field, so a reader can drop exactly this many bytes.
    EXPECT_EQ(d.consumed, bytes.size());
    EXPECT_EQ(d.message, m) << "kind " << int(m.kind);
  }
}

TEST(StationFrame, EveryProperPrefixIsIncompleteAndFramesFollowEachOther) {
  for (const Message& m : Samples()) {
    std::vector<uint8_t> bytes = wire::Encode(m);
    // Starts at zero, so an empty buffer also counts as Incomplete and not as an error.
    for (size_t n = 0; n < bytes.size(); ++n) {
      wire::Decoded d = wire::Decode(std::span<const uint8_t>(bytes.data(), n));
      ASSERT_EQ(d.status, Status::Incomplete) << "kind " << int(m.kind) << " cut at " << n;
    }
  }
  std::vector<uint8_t> two = wire::Encode(Samples()[1]);
  std::vector<uint8_t> second = wire::Encode(Samples()[3]);
  // Taken before the second frame is appended, as the size changes with the insert.
  size_t first = two.size();
  two.insert(two.end(), second.begin(), second.end());
  wire::Decoded d = wire::Decode(two);
  ASSERT_EQ(d.status, Status::Ok);
  EXPECT_EQ(d.consumed, first);
  // The next frame begins exactly where the first one ended.
  wire::Decoded d2 = wire::Decode(std::span<const uint8_t>(two).subspan(d.consumed));
  ASSERT_EQ(d2.status, Status::Ok);
  EXPECT_EQ(d2.message, Samples()[3]);
}

TEST(StationFrame, DamagedFramesAreMalformed) {
  Message list;
  list.kind = Kind::ListReply;
  list.windows = {SampleWindow(0x100000004)};
  const std::vector<uint8_t> good = wire::Encode(list);
  Message send;
  send.kind = Kind::SendReq;
  send.msg = 0x0C;
  send.lParam = 1;
  send.args = wire::Args::String;
  send.data = wire::TextBytes(u"ab");
  const std::vector<uint8_t> goodSend = wire::Encode(send);
  // The SendReq payload: hwnd 8, msg 4, wParam 8, lParam 8, args 1, data length 4, data.
  const size_t sendArgs = 12 + 8 + 4 + 8 + 8;

  struct Case {
    const char* what;
    std::vector<uint8_t> base;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each entry breaks one rule and, where bytes are added or removed, mends the outer length so
  // that no other check refuses it first. The first window starts at 16, after the 12-byte header
  // and the 4-byte count; its visible flag is 28 bytes in, at 44, and its class length 37 bytes
  // in, at 53. In the send, the args byte is at 40, the data length at 41 and the low byte of
  // lParam at 32.
  std::vector<Case> cases = {
      {"length below the header", good, [](auto& b) { Put32(b, 0, 7); }},
      {"length beyond the limit", good, [](auto& b) { Put32(b, 0, 0xFFFFFFF0u); }},
      {"unknown version", good, [](auto& b) { b[4] = 2; }},
      {"kind zero", good, [](auto& b) { b[5] = 0; }},
      {"kind past the last", good, [](auto& b) { b[5] = wire::kLastKind + 1; }},
      {"flags set", good, [](auto& b) { b[6] = 1; }},
      {"window count larger than the bytes", good, [](auto& b) { Put32(b, 12, 0xFFFFFFFFu); }},
      {"window count one too many", good, [](auto& b) { Put32(b, 12, 2); }},
      {"visible flag not 0 or 1", good, [](auto& b) { b[12 + 4 + 28] = 2; }},
      {"class length past the end", good, [](auto& b) { Put32(b, 12 + 4 + 37, 0x7FFFFFFFu); }},
      {"trailing byte inside the frame", good, [](auto& b) { b.push_back(0); Put32(b, 0, static_cast<uint32_t>(b.size() - 4)); }},
      {"payload shorter than its fields", good, [](auto& b) { b.resize(20); Put32(b, 0, 16); }},
      {"args out of range", goodSend, [&](auto& b) { b[sendArgs] = wire::kLastArgs + 1; }},
      {"string of an odd byte count", goodSend,
       [&](auto& b) { Put32(b, sendArgs + 1, 3); b.pop_back(); Put32(b, 0, static_cast<uint32_t>(b.size() - 4)); }},
      {"string presence flag not 0 or 1", goodSend, [&](auto& b) { b[sendArgs - 8] = 2; }},
      {"numbers carrying bytes", goodSend, [&](auto& b) { b[sendArgs] = static_cast<uint8_t>(wire::Args::Numbers); }},
  };
  for (const Case& c : cases) {
    // Damage is done to a copy, because several cases start from the same good frame.
    std::vector<uint8_t> b = c.base;
    c.damage(b);
    wire::Decoded d = wire::Decode(b);
    EXPECT_EQ(d.status, Status::Malformed) << c.what;
    // A refused frame consumes nothing, so a caller cannot skip past it and go on reading.
    EXPECT_EQ(d.consumed, 0u) << c.what;
  }
  // A bad header is refused before the rest of the frame arrives.
  std::vector<uint8_t> head(good.begin(), good.begin() + wire::kHeaderSize);
  // Only the header's 12 bytes are here, which would otherwise be Incomplete.
  head[4] = 9;
  EXPECT_EQ(wire::Decode(head).status, Status::Malformed);
}

TEST(StationFrame, ALengthItsKindCannotHaveIsRefusedFromTheFirstBytes) {
  // Only the header (and for a send, its argument kind) has arrived: what follows could only
  // be waited for, so a size no such frame has is refused at once.
  const size_t sendArgs = 12 + 8 + 4 + 8 + 8;
  struct Case {
    const char* what;
    size_t sample;    // index in Samples()
    uint32_t length;  // the length field (bytes after it)
    bool refused;
  };
  // The length leaves out its own 4 bytes, so a bare header has length 8 and a list request of 9
  // is refused. The entry kMaxFrame - 3 declares a whole frame of kMaxFrame + 1 bytes, one too
  // many. The 32 MB sends and reply are possible sizes, so they are only Incomplete.
  const Case cases[] = {
      {"a list request of a megabyte", 0, 1u << 20, true},
      {"a list request one byte long", 0, 9, true},
      {"a look-up with room for more", 3, 17, true},
      {"a post of 64 MB", 13, 64u << 20, true},
      {"a send of copy data of 32 MB", 10, 32u << 20, false},
      {"a send of a string of 32 MB", 11, 32u << 20, false},
      {"a send beyond the largest frame", 11, uint32_t(wire::kMaxFrame - 3), true},
      {"a list reply of 32 MB", 1, 32u << 20, false},
  };
  std::vector<Message> samples = Samples();
  for (const Case& c : cases) {
    std::vector<uint8_t> b = wire::Encode(samples[c.sample]);
    Put32(b, 0, c.length);
    // A send keeps 41 bytes, just enough to include its args byte at offset 40; the others keep
    // only the header. The min stops resize from growing a frame.
    b.resize(std::min(b.size(), samples[c.sample].kind == Kind::SendReq ? sendArgs + 1 : wire::kHeaderSize));
    EXPECT_EQ(wire::Decode(b).status, c.refused ? Status::Malformed : Status::Incomplete) << c.what;
    // The declared size is read from the length field alone, so it is right for refused frames
    // too.
    EXPECT_EQ(wire::DeclaredSize(b), size_t{c.length} + 4) << c.what;
  }
  // A send whose parameters are numbers has exactly their size once its args are known.
  Message numbers;
  numbers.kind = Kind::SendReq;
  numbers.msg = 0x0E;
  std::vector<uint8_t> b = wire::Encode(numbers);
  // A number send has no data, so 64 MB is impossible however many bytes follow.
  Put32(b, 0, 64u << 20);
  b.resize(sendArgs + 1);
  EXPECT_EQ(wire::Decode(b).status, Status::Malformed);
  EXPECT_TRUE(wire::IsRequest(Kind::SendReq));
  EXPECT_FALSE(wire::IsRequest(Kind::SendReply));
  EXPECT_FALSE(wire::IsRequest(Kind::ListReply));
}

TEST(StationFrame, RandomDamageNeverYieldsAFrameThatDiffersFromItsBytes) {
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  std::vector<Message> samples = Samples();
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> b = wire::Encode(samples[rng() % samples.size()]);
    int flips = 1 + rng() % 4;
    for (int i = 0; i < flips; ++i) {
      switch (rng() % 3) {
        case 0: b[rng() % b.size()] = static_cast<uint8_t>(rng()); break;
        // The new size may be anything from 0 to the current one. An emptied buffer gets one byte
        // back, because the next round takes a remainder by its size.
        case 1: b.resize(rng() % (b.size() + 1)); if (b.empty()) b.push_back(0); break;
        case 2: b.insert(b.begin() + rng() % b.size(), static_cast<uint8_t>(rng())); break;
      }
    }
    wire::Decoded d = wire::Decode(b);
    if (d.status == Status::Ok) {
      // Whatever is accepted is exactly what its bytes say.
      ASSERT_LE(d.consumed, b.size());
      // Encoding the result again must give the same bytes, so a field that Decode ignored or
      // altered would show up. Only the consumed part is compared, since an inserted byte may lie
      // beyond the frame.
      EXPECT_EQ(wire::Encode(d.message), std::vector<uint8_t>(b.begin(), b.begin() + d.consumed));
    } else {
      // This covers Incomplete as well as Malformed.
      EXPECT_EQ(d.consumed, 0u);
    }
  }
}

TEST(StationFrame, TextBytesAreLittleEndianCodeUnits) {
  std::u16string s = u"A\u00e9\U0001F600";
  std::vector<uint8_t> b = wire::TextBytes(s);
  // The last character needs a surrogate pair, so the text has 4 units and 8 bytes.
  ASSERT_EQ(b.size(), s.size() * 2);
  EXPECT_EQ(b[0], 'A');
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0xE9);
  EXPECT_EQ(wire::BytesText(b), s);
}
