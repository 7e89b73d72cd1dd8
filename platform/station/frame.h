// The station's wire format: one frame per request or reply, read and written only here.
// Decode is a pure function over untrusted bytes: every length and field is checked, and a
// frame that does not check out is reported Malformed without touching anything else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plat::station::wire {

// Header, little endian: u32 length of what follows it, u8 version, u8 kind, u16 flags (0),
// u32 request id; then the payload of the kind.
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxFrame = size_t{64} << 20;  // whole frame, header included

enum class Kind : uint8_t {
  ListReq = 1,    // (no payload)
  ListReply,      // windows
  InfoReq,        // hwnd
  InfoReply,      // flag (found), windows (one when found)
  ChildrenReq,    // hwnd
  ChildrenReply,  // handles
  IsWindowReq,    // hwnd
  BoolReply,      // flag
  SendReq,        // hwnd, msg, wParam, lParam, args, data
  SendReply,      // flag (ok), result, out1, out2, data
  PostReq,        // hwnd, msg, wParam, lParam
  ForegroundReq,  // hwnd, flag (with owned windows)
};
constexpr uint8_t kLastKind = static_cast<uint8_t>(Kind::ForegroundReq);

// How the parameters of a sent message cross (see marshal.h).
enum class Args : uint8_t {
  Numbers = 0,  // wParam and lParam as they are
  CopyData,     // data: the cbData bytes; lParam carries dwData
  GetText,      // wParam: capacity in units; reply data: the text (UTF-16LE, no terminator)
  String,       // data: UTF-16LE string (lParam: 1 when a string is given, 0 for null)
  GetSel,       // wParam/lParam: 1 when the sender's pointer is non-null; reply out1/out2
  ItemText,     // wParam: index; reply data: the item text
};
constexpr uint8_t kLastArgs = static_cast<uint8_t>(Args::ItemText);

struct Window {
  uint64_t hwnd = 0, parent = 0, owner = 0;
  int32_t id = 0;
  bool visible = false;
  uint64_t stamp = 0;
  std::u16string className, text;
  bool operator==(const Window&) const = default;
};

// One frame, flat: only the fields of its kind are meaningful (the others stay default).
struct Message {
  Kind kind = Kind::ListReq;
  uint32_t id = 0;
  uint64_t hwnd = 0;
  bool flag = false;
  std::vector<Window> windows;
  std::vector<uint64_t> handles;
  uint32_t msg = 0;
  uint64_t wParam = 0, lParam = 0;
  Args args = Args::Numbers;
  std::vector<uint8_t> data;
  int64_t result = 0;
  uint32_t out1 = 0, out2 = 0;
  bool operator==(const Message&) const = default;
};

// Requests are what a peer may send us unasked; replies come only on our own connections.
bool IsRequest(Kind k);

// The size a frame says it has (header included), once its first 4 bytes are there; 0 before.
size_t DeclaredSize(std::span<const uint8_t> bytes);

enum class Status { Ok, Incomplete, Malformed };
struct Decoded {
  Status status = Status::Incomplete;
  size_t consumed = 0;  // bytes of the frame (Ok only)
  Message message;
};

// Decodes the frame at the start of bytes. Incomplete: more bytes may make it whole. A length
// that the kind cannot have (every kind but those carrying text or bytes has one size) is
// Malformed as soon as the header, or a send's argument kind, is there.
Decoded Decode(std::span<const uint8_t> bytes);
// Encodes; an empty result when the frame would exceed kMaxFrame.
std::vector<uint8_t> Encode(const Message& m);

// UTF-16 code units <-> little-endian bytes (data blobs that carry text).
std::vector<uint8_t> TextBytes(std::u16string_view s);
std::u16string BytesText(std::span<const uint8_t> b);  // an odd last byte is ignored

}  // namespace plat::station::wire
