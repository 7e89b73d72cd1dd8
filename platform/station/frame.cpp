// Frame encoding and the checked decoder of the station's wire format.
#include "station/frame.h"

namespace plat::station::wire {
namespace {

// Turns a Message into one length-prefixed frame and back. Encode drives Writer through
// PutPayload; Decode drives Reader through GetPayload, and the two payload switches must list the
// same fields in the same order. Decode first judges the length, then the header and the size
// range from BoundsOf, and parses the payload only once the whole frame has arrived. Reader's
// failure flag is sticky, so most payload code reads straight on and the outcome is tested at the
// end.
class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { for (int i = 0; i < 2; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void u32(uint32_t v) { for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void u64(uint64_t v) { for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void bytes(std::span<const uint8_t> b) {
    u32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  // The prefix counts code units, not bytes: "OK" is written as 2 followed by four bytes.
  void text(std::u16string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) u16(static_cast<uint16_t>(c));
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Reads within [p, end); any read past the end sets failed and yields zeros.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool failed() const { return failed_; }
  bool atEnd() const { return pos_ == b_.size(); }
  size_t left() const { return b_.size() - pos_; }
  uint64_t num(int n) {
    // A failed read leaves pos_ where it was, so pos_ never passes the end and left() cannot wrap.
    if (failed_ || left() < static_cast<size_t>(n)) {
      failed_ = true;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(b_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(num(1)); }
  uint16_t u16() { return static_cast<uint16_t>(num(2)); }
  uint32_t u32() { return static_cast<uint32_t>(num(4)); }
  uint64_t u64() { return num(8); }
  bool boolean() {
    uint8_t v = u8();
    // Only 0 and 1 are accepted, which gives each value a single encoding.
    if (v > 1) failed_ = true;
    return v == 1;
  }
  // A count of items of itemSize bytes each that must fit in what is left.
  uint32_t count(size_t itemSize) {
    uint32_t n = u32();
    // Dividing avoids the overflow that n * itemSize could cause. With 20 bytes left and 8-byte
    // items, 2 passes and 3 fails. Callers reserve memory from this count, so it must be bounded
    // by bytes actually received.
    if (!failed_ && itemSize != 0 && n > left() / itemSize) failed_ = true;
    return failed_ ? 0 : n;
  }
  std::vector<uint8_t> bytes() {
    uint32_t n = count(1);
    // After a failure count gives 0, so this range is empty and stays inside the buffer.
    std::vector<uint8_t> v(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return v;
  }
  std::u16string text() {
    uint32_t n = count(2);
    std::u16string s;
    s.reserve(n);
    for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u16()));
    return s;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// A window with two empty strings takes 45 bytes; the last two fours are the length prefixes of
// className and text. It must follow any change to PutWindow, since a value too large would refuse
// valid lists.
constexpr size_t kMinWindowRecord = 8 * 3 + 4 + 1 + 8 + 4 + 4;

void PutWindow(Writer& w, const Window& win) {
  w.u64(win.hwnd);
  w.u64(win.parent);
  w.u64(win.owner);
  w.u32(static_cast<uint32_t>(win.id));
  w.u8(win.visible ? 1 : 0);
  w.u64(win.stamp);
  w.text(win.className);
  w.text(win.text);
}

Window GetWindow(Reader& r) {
  Window win;
  win.hwnd = r.u64();
  win.parent = r.u64();
  win.owner = r.u64();
  win.id = static_cast<int32_t>(r.u32());
  win.visible = r.boolean();
  win.stamp = r.u64();
  win.className = r.text();
  win.text = r.text();
  return win;
}

void PutPayload(Writer& w, const Message& m) {
  switch (m.kind) {
    case Kind::ListReq:
      break;
    case Kind::ListReply:
      w.u32(static_cast<uint32_t>(m.windows.size()));
      for (const Window& win : m.windows) PutWindow(w, win);
      break;
    case Kind::InfoReply:
      w.u8(m.flag ? 1 : 0);
      // The flag alone decides whether a record follows, so a set flag with no window still writes
      // an empty one to keep the frame decodable.
      if (m.flag) PutWindow(w, m.windows.empty() ? Window{} : m.windows.front());
      break;
    case Kind::InfoReq:
    case Kind::ChildrenReq:
    case Kind::IsWindowReq:
      w.u64(m.hwnd);
      break;
    case Kind::ChildrenReply:
      w.u32(static_cast<uint32_t>(m.handles.size()));
      for (uint64_t h : m.handles) w.u64(h);
      break;
    case Kind::BoolReply:
      w.u8(m.flag ? 1 : 0);
      break;
    case Kind::SendReq:
      w.u64(m.hwnd);
      w.u32(m.msg);
      w.u64(m.wParam);
      w.u64(m.lParam);
      w.u8(static_cast<uint8_t>(m.args));
      w.bytes(m.data);
      break;
    case Kind::SendReply:
      w.u8(m.flag ? 1 : 0);
      w.u64(static_cast<uint64_t>(m.result));
      w.u32(m.out1);
      w.u32(m.out2);
      w.bytes(m.data);
      break;
    case Kind::PostReq:
      w.u64(m.hwnd);
      w.u32(m.msg);
      w.u64(m.wParam);
      w.u64(m.lParam);
      break;
    case Kind::ForegroundReq:
      w.u64(m.hwnd);
      w.u8(m.flag ? 1 : 0);
      break;
  }
}

bool GetPayload(Reader& r, Message& m) {
  switch (m.kind) {
    case Kind::ListReq:
      break;
    case Kind::ListReply: {
      uint32_t n = r.count(kMinWindowRecord);
      m.windows.reserve(n);
      // The count was checked against the smallest record only, so longer strings can still run
      // out of bytes; stopping at the first failure avoids piling up empty windows.
      for (uint32_t i = 0; i < n && !r.failed(); ++i) m.windows.push_back(GetWindow(r));
      break;
    }
    case Kind::InfoReply:
      m.flag = r.boolean();
      if (m.flag) m.windows.push_back(GetWindow(r));
      break;
    case Kind::InfoReq:
    case Kind::ChildrenReq:
    case Kind::IsWindowReq:
      m.hwnd = r.u64();
      break;
    case Kind::ChildrenReply: {
      uint32_t n = r.count(8);
      m.handles.reserve(n);
      // Handles have a fixed size, so count(8) has already proved that all these reads fit.
      for (uint32_t i = 0; i < n; ++i) m.handles.push_back(r.u64());
      break;
    }
    case Kind::BoolReply:
      m.flag = r.boolean();
      break;
    case Kind::SendReq: {
      m.hwnd = r.u64();
      m.msg = r.u32();
      m.wParam = r.u64();
      m.lParam = r.u64();
      uint8_t a = r.u8();
      // The range is tested before the cast so that args never holds a value outside the enum.
      if (a > kLastArgs) return false;
      m.args = static_cast<Args>(a);
      m.data = r.bytes();
      // Failed reads yield zeros, which could pass the checks below, so failure is settled first.
      if (r.failed()) return false;
      // Only the kinds that carry bytes may, and text is whole code units.
      if (m.args != Args::CopyData && m.args != Args::String && !m.data.empty()) return false;
      if (m.args == Args::String && m.data.size() % 2 != 0) return false;
      if (m.args == Args::String && m.lParam > 1) return false;
      if (m.args == Args::GetSel && (m.wParam > 1 || m.lParam > 1)) return false;
      break;
    }
    case Kind::SendReply:
      m.flag = r.boolean();
      m.result = static_cast<int64_t>(r.u64());
      m.out1 = r.u32();
      m.out2 = r.u32();
      m.data = r.bytes();
      if (m.data.size() % 2 != 0) return false;
      break;
    case Kind::PostReq:
      m.hwnd = r.u64();
      m.msg = r.u32();
      m.wParam = r.u64();
      m.lParam = r.u64();
      break;
    case Kind::ForegroundReq:
      m.hwnd = r.u64();
      m.flag = r.boolean();
      break;
  }
  // Leftover bytes are refused as well: the payload must fill the declared length exactly.
  return !r.failed() && r.atEnd();
}

// Where a send request says how its parameters cross, and its size when they carry no bytes.
constexpr size_t kSendArgsAt = kHeaderSize + 8 + 4 + 8 + 8;
// The argument kind sits at offset 40, after the header and 28 bytes of numbers. One byte for it
// and four for an empty data length make 45 in all.
constexpr size_t kSendNumbersSize = kSendArgsAt + 1 + 4;

// Smallest and largest whole frame of a kind.
struct Bounds {
  size_t min, max;
};
// These sizes mirror PutPayload and must change with it. PostReq, for example, is 8 + 4 + 8 + 8 =
// 28 bytes after the header, and SendReply is at least 1 + 8 + 4 + 4 + 4 = 21.
Bounds BoundsOf(Kind k) {
  switch (k) {
    case Kind::ListReq: return {kHeaderSize, kHeaderSize};
    case Kind::InfoReq:
    case Kind::ChildrenReq:
    case Kind::IsWindowReq: return {kHeaderSize + 8, kHeaderSize + 8};
    case Kind::BoolReply: return {kHeaderSize + 1, kHeaderSize + 1};
    case Kind::PostReq: return {kHeaderSize + 28, kHeaderSize + 28};
    case Kind::ForegroundReq: return {kHeaderSize + 9, kHeaderSize + 9};
    case Kind::SendReq: return {kSendNumbersSize, kMaxFrame};
    case Kind::SendReply: return {kHeaderSize + 21, kMaxFrame};
    case Kind::ListReply:
    case Kind::ChildrenReply: return {kHeaderSize + 4, kMaxFrame};
    case Kind::InfoReply: return {kHeaderSize + 1, kMaxFrame};
  }
  // No frame that passes the length check is this small, so a kind without a case is refused.
  return {0, 0};
}

}  // namespace

bool IsRequest(Kind k) {
  switch (k) {
    case Kind::ListReq:
    case Kind::InfoReq:
    case Kind::ChildrenReq:
    case Kind::IsWindowReq:
    case Kind::SendReq:
    case Kind::PostReq:
    case Kind::ForegroundReq: return true;
    default: return false;
  }
}

size_t DeclaredSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return 0;
  // Widening to size_t before adding 4 keeps a huge length from wrapping on 64-bit builds. The
  // value is only what the frame claims; Decode does the range check.
  return 4 + size_t{Reader(bytes.first(4)).u32()};
}

Decoded Decode(std::span<const uint8_t> bytes) {
  Decoded d;
  if (bytes.size() < 4) return d;
  Reader head(bytes.first(4));
  uint32_t length = head.u32();
  // The length leaves out its own four bytes, so a bare header declares 8.
  if (length < kHeaderSize - 4 || length > kMaxFrame - 4) {
    d.status = Status::Malformed;
    return d;
  }
  // The header is checked as soon as it is there, so garbage is refused without waiting.
  if (bytes.size() >= kHeaderSize) {
    Reader h(bytes.subspan(4, kHeaderSize - 4));
    uint8_t version = h.u8();
    uint8_t kind = h.u8();
    uint16_t flags = h.u16();
    if (version != kVersion || kind == 0 || kind > kLastKind || flags != 0) {
      d.status = Status::Malformed;
      return d;
    }
    Bounds b = BoundsOf(static_cast<Kind>(kind));
    size_t whole = 4 + size_t{length};
    bool sized = whole >= b.min && whole <= b.max;
    // Only a send whose parameters carry bytes may be longer than its numbers.
    if (sized && static_cast<Kind>(kind) == Kind::SendReq && bytes.size() > kSendArgsAt) {
      uint8_t args = bytes[kSendArgsAt];
      bool carries = args == static_cast<uint8_t>(Args::CopyData) || args == static_cast<uint8_t>(Args::String);
      sized = args <= kLastArgs && (carries || whole == kSendNumbersSize);
    }
    if (!sized) {
      d.status = Status::Malformed;
      return d;
    }
  }
  // The status is still Incomplete here. Since length is at least 8, getting past this line means
  // 12 or more bytes are present, so the header checks above have run.
  if (bytes.size() - 4 < length) return d;

  // The reader sees this frame alone, so bytes of a following frame don't upset the atEnd test.
  Reader r(bytes.subspan(4, length));
  r.u8();
  d.message.kind = static_cast<Kind>(r.u8());
  r.u16();
  d.message.id = r.u32();
  if (!GetPayload(r, d.message)) {
    d.status = Status::Malformed;
    // Drops the fields already read, so a refused frame hands nothing partial to the caller.
    d.message = Message{};
    return d;
  }
  d.status = Status::Ok;
  d.consumed = 4 + size_t{length};
  return d;
}

std::vector<uint8_t> Encode(const Message& m) {
  Writer w;
  // Holds the place of the length, which is known only after the payload is written and is filled
  // in below.
  w.u32(0);
  w.u8(kVersion);
  w.u8(static_cast<uint8_t>(m.kind));
  w.u16(0);
  w.u32(m.id);
  PutPayload(w, m);
  std::vector<uint8_t>& out = w.out();
  if (out.size() > kMaxFrame) return {};
  uint32_t length = static_cast<uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
  // out refers to a member of w, so without the move the whole buffer would be copied.
  return std::move(out);
}

// Low byte first, matching Writer::u16: U+20AC becomes AC 20. BytesText reverses it.
std::vector<uint8_t> TextBytes(std::u16string_view s) {
  std::vector<uint8_t> b;
  b.reserve(s.size() * 2);
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

std::u16string BytesText(std::span<const uint8_t> b) {
  std::u16string s;
  s.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    s.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
  return s;
}

}  // namespace plat::station::wire
