// Sent messages across the wire: what crosses, what is refused, and what comes back into
// the sender's buffers. The receiver's window procedure is played by a recording lambda.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "station/frame.h"
#include "station/marshal.h"

namespace st = plat::station;
namespace wire = plat::station::wire;

namespace {

// Runs window messages through PackSend, the frame encoding, ServeSend and UnpackReply within one
// process. RoundTrip joins these steps, and each test passes a lambda that stands in for the
// receiving window and checks or fills what it is given. The sender's buffers carry marker values,
// so a write past the capacity or after a failed call is noticed. One test skips the packing and
// hands ServeSend forged requests directly.
HWND const kWnd = reinterpret_cast<HWND>(uintptr_t{0x0000123400000010});

// Packs on the "sender", sends the bytes through Encode/Decode both ways, serves on the
// "receiver" with deliver, and unpacks into the sender's own parameters.
struct Trip {
  // False when PackSend refused the message; nothing was delivered then and the other fields keep
  // their defaults.
  bool packed = false;
  // The reply's flag: whether ServeSend accepted the request, whatever the window procedure
  // returned.
  bool served = false;
  LRESULT result = 0;
};
Trip RoundTrip(UINT msg, WPARAM w, LPARAM l, const st::Deliver& deliver) {
  Trip t;
  wire::Message req;
  t.packed = st::PackSend(kWnd, msg, w, l, req);
  if (!t.packed) return t;
  // Going through bytes means that only what the frame carries can reach the receiver, not a field
  // left over in req.
  wire::Decoded in = wire::Decode(wire::Encode(req));
  EXPECT_EQ(in.status, wire::Status::Ok);
  wire::Message reply = st::ServeSend(in.message, deliver);
  wire::Decoded out = wire::Decode(wire::Encode(reply));
  EXPECT_EQ(out.status, wire::Status::Ok);
  t.served = out.message.flag;
  // Unpacking gets the original w and l, because the sender's own buffers are the ones to fill.
  if (t.served) t.result = st::UnpackReply(msg, w, l, out.message);
  return t;
}

}  // namespace

TEST(StationMarshal, CopyDataArrivesAsExactlyTheSendersBytesInTheReceiversOwnCopy) {
  std::u16string text = u"-new \"C:\\My Documents\\a b.txt\"";
  COPYDATASTRUCT cds{};
  cds.dwData = 0x55;
  // The count covers the terminator and is in bytes, two for each code unit.
  cds.cbData = static_cast<DWORD>((text.size() + 1) * 2);
  cds.lpData = text.data();
  std::vector<uint8_t> got;
  ULONG_PTR gotData = 0;
  WPARAM gotW = 0;
  const void* gotPtr = nullptr;
  Trip t = RoundTrip(WM_COPYDATA, reinterpret_cast<WPARAM>(kWnd), reinterpret_cast<LPARAM>(&cds),
                     [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       EXPECT_EQ(h, kWnd);
                       EXPECT_EQ(m, UINT{WM_COPYDATA});
                       auto* c = reinterpret_cast<const COPYDATASTRUCT*>(l);
                       auto* p = static_cast<const uint8_t*>(c->lpData);
                       // Copied while the call is running; the test relies on nothing at that
                       // address afterwards.
                       got.assign(p, p + c->cbData);
                       gotData = c->dwData;
                       gotW = w;
                       gotPtr = c->lpData;
                       return 77;
                     });
  ASSERT_TRUE(t.packed && t.served);
  EXPECT_EQ(t.result, 77);
  ASSERT_EQ(got.size(), cds.cbData);
  EXPECT_EQ(std::memcmp(got.data(), text.c_str(), cds.cbData), 0);
  // Both sides share one address space here, so only a different address proves that the receiver
  // got a copy and not the sender's pointer.
  EXPECT_NE(gotPtr, static_cast<const void*>(text.data()));
  EXPECT_EQ(gotData, ULONG_PTR{0x55});
  EXPECT_EQ(gotW, reinterpret_cast<WPARAM>(kWnd));

  // cbData counts bytes, not units: an odd count and no terminator cross as they are.
  uint8_t raw[3] = {1, 2, 3};
  cds.cbData = 3;
  cds.lpData = raw;
  t = RoundTrip(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), [&](HWND, UINT, WPARAM, LPARAM l) -> LRESULT {
    auto* c = reinterpret_cast<const COPYDATASTRUCT*>(l);
    EXPECT_EQ(c->cbData, 3u);
    EXPECT_EQ(std::memcmp(c->lpData, raw, 3), 0);
    return 1;
  });
  EXPECT_TRUE(t.served);
  // No data at all has to arrive as a null pointer with a count of zero, not as a pointer to an
  // empty buffer.
  cds.cbData = 0;
  cds.lpData = nullptr;
  t = RoundTrip(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), [&](HWND, UINT, WPARAM, LPARAM l) -> LRESULT {
    auto* c = reinterpret_cast<const COPYDATASTRUCT*>(l);
    EXPECT_EQ(c->cbData, 0u);
    EXPECT_EQ(c->lpData, nullptr);
    return 1;
  });
  EXPECT_TRUE(t.served);
}

TEST(StationMarshal, GetTextFillsAtMostTheSendersCapacity) {
  const std::u16string doc = u"line one\r\nline two";
  // Behaves like a window holding doc: it writes at most w - 1 units plus the terminator, and
  // returns the count without the terminator.
  auto proc = [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    EXPECT_EQ(m, UINT{WM_GETTEXT});
    if (w == 0) return 0;
    size_t n = std::min<size_t>(doc.size(), w - 1);
    auto* buf = reinterpret_cast<WCHAR*>(l);
    std::copy_n(doc.data(), n, buf);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
  };
  struct Case { size_t capacity; size_t expect; };
  // doc has 18 units, so a capacity of 19 just fits it, 5 leaves room for 4 and 1 only for the
  // terminator.
  for (Case c : {Case{100, doc.size()}, Case{doc.size() + 1, doc.size()}, Case{5, 4}, Case{1, 0}}) {
    // The 4 extra units lie beyond the stated capacity and must keep their marker.
    std::vector<WCHAR> buf(c.capacity + 4, u'#');
    Trip t = RoundTrip(WM_GETTEXT, c.capacity, reinterpret_cast<LPARAM>(buf.data()), proc);
    ASSERT_TRUE(t.served) << c.capacity;
    EXPECT_EQ(t.result, static_cast<LRESULT>(c.expect)) << c.capacity;
    EXPECT_EQ(std::u16string(buf.data()), doc.substr(0, c.expect)) << c.capacity;
    EXPECT_EQ(buf[c.capacity], u'#') << "wrote past the capacity " << c.capacity;
  }
  // A receiver that claims more than it may write is held to the capacity.
  std::vector<WCHAR> buf(8, u'#');
  Trip t = RoundTrip(WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buf.data()), [](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT {
    auto* b = reinterpret_cast<WCHAR*>(l);
    for (size_t i = 0; i + 1 < w; ++i) b[i] = u'x';
    b[w - 1] = 0;
    return 1000;
  });
  // The claim of 1000 is cut to what a capacity of 4 can hold: 3 units and the terminator.
  EXPECT_EQ(t.result, 3);
  EXPECT_EQ(std::u16string(buf.data()), u"xxx");
  EXPECT_EQ(buf[4], u'#');
}

TEST(StationMarshal, StringsCrossAndNullStaysNull) {
  std::u16string seen;
  bool wasNull = false;
  // Returns w + 1, so the result also shows that wParam crossed: 1 for 0, and 2 for TRUE.
  auto proc = [&](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT {
    wasNull = l == 0;
    seen = l ? std::u16string(reinterpret_cast<const WCHAR*>(l)) : u"";
    return static_cast<LRESULT>(w) + 1;
  };
  Trip t = RoundTrip(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"new title \u00e9"), proc);
  EXPECT_TRUE(t.served);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(seen, u"new title \u00e9");
  EXPECT_FALSE(wasNull);
  // An empty string must not turn into null, although both leave seen empty.
  t = RoundTrip(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u""), proc);
  EXPECT_EQ(t.result, 2);
  EXPECT_FALSE(wasNull);
  EXPECT_EQ(seen, u"");
  t = RoundTrip(WM_SETTEXT, 0, 0, proc);
  EXPECT_TRUE(t.served);
  EXPECT_TRUE(wasNull);
}

TEST(StationMarshal, GetSelFillsOnlyTheSendersNonNullPointers) {
  auto proc = [](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT {
    if (w) *reinterpret_cast<DWORD*>(w) = 3;
    if (l) *reinterpret_cast<DWORD*>(l) = 9;
    // The return value packs both numbers, 3 in the low word and 9 in the high one, and so works
    // without either pointer.
    return MAKELRESULT(3, 9);
  };
  DWORD s = 0, e = 0;
  Trip t = RoundTrip(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e), proc);
  EXPECT_EQ(t.result, MAKELRESULT(3, 9));
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(e, 9u);
  // Cleared so that the 9 found below must come from this call.
  s = e = 0;
  t = RoundTrip(EM_GETSEL, 0, reinterpret_cast<LPARAM>(&e), proc);
  EXPECT_EQ(e, 9u);
  t = RoundTrip(EM_GETSEL, 0, 0, proc);
  EXPECT_EQ(t.result, MAKELRESULT(3, 9));
}

TEST(StationMarshal, ItemTextIsSizedOnTheReceiverAndCopiedWhole) {
  const std::u16string items[] = {u"first", u"a rather longer second item"};
  for (UINT msg : {UINT{LB_GETTEXT}, UINT{CB_GETLBTEXT}}) {
    UINT lenMsg = msg == LB_GETTEXT ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
    // The receiver is asked twice: for the item's length, so that a buffer of the right size can
    // be made, and then for the text. Any other message fails the comparison with msg.
    auto proc = [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (w >= 2) return LB_ERR;
      if (m == lenMsg) return static_cast<LRESULT>(items[w].size());
      EXPECT_EQ(m, msg);
      std::copy(items[w].begin(), items[w].end(), reinterpret_cast<WCHAR*>(l));
      reinterpret_cast<WCHAR*>(l)[items[w].size()] = 0;
      return static_cast<LRESULT>(items[w].size());
    };
    // The message carries no capacity, so the sender's buffer must be large enough by itself, as
    // with a local list box.
    WCHAR buf[64];
    Trip t = RoundTrip(msg, 1, reinterpret_cast<LPARAM>(buf), proc);
    EXPECT_EQ(t.result, static_cast<LRESULT>(items[1].size()));
    EXPECT_EQ(std::u16string(buf), items[1]);
    // A marker for the failing call: item 5 does not exist, and on an error the sender's buffer
    // must stay as it was.
    buf[0] = u'#';
    t = RoundTrip(msg, 5, reinterpret_cast<LPARAM>(buf), proc);
    EXPECT_EQ(t.result, LB_ERR);
    EXPECT_EQ(buf[0], u'#');
  }
}

TEST(StationMarshal, NumbersPassAsTheyAre) {
  for (UINT msg : {UINT{WM_COMMAND}, UINT{WM_CLOSE}, UINT{WM_CHAR}, UINT{WM_KEYDOWN}, UINT{EM_SETSEL},
                   UINT{BM_SETCHECK}, UINT{BM_CLICK}, UINT{LB_GETCOUNT}, UINT{LB_SETCURSEL},
                   UINT{LB_GETITEMDATA}, UINT{CB_GETCURSEL}, UINT{EM_GETMODIFY}, UINT{WM_GETTEXTLENGTH},
                   UINT{WM_USER + 7}}) {
    WPARAM gw = 0;
    LPARAM gl = 0;
    // The negative lParam and result show that the sign is kept in both directions.
    Trip t = RoundTrip(msg, 40030, -5, [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      EXPECT_EQ(m, msg);
      gw = w;
      gl = l;
      return -2;
    });
    ASSERT_TRUE(t.served) << msg;
    EXPECT_EQ(t.result, -2);
    EXPECT_EQ(gw, WPARAM{40030});
    EXPECT_EQ(gl, LPARAM{-5});
  }
}

TEST(StationMarshal, PointerMessagesThatCannotCrossAreRefused) {
  // Counts deliveries. It must still be 0 at the end, for the packed messages and the forged ones
  // alike.
  int calls = 0;
  auto proc = [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; };
  for (UINT msg : {UINT{LB_ADDSTRING}, UINT{CB_ADDSTRING}, UINT{WM_CREATE}, UINT{WM_NOTIFY}, UINT{EM_GETLINE},
                   UINT{EM_GETRECT}, UINT{CB_GETEDITSEL}, UINT{WM_DRAWITEM}}) {
    // PackSend has to refuse these, since the receiver could do nothing with an address from
    // another process.
    Trip t = RoundTrip(msg, 0, reinterpret_cast<LPARAM>(u"x"), proc);
    EXPECT_FALSE(t.packed) << msg;
    EXPECT_FALSE(st::Postable(msg, 1)) << msg;
  }
  EXPECT_TRUE(st::Postable(WM_COMMAND, 0));
  EXPECT_FALSE(st::Postable(WM_SETTEXT, 1));
  EXPECT_TRUE(st::Postable(WM_SETTINGCHANGE, 0));
  // This message may carry a string pointer in lParam, so it can be posted only when that is zero.
  EXPECT_FALSE(st::Postable(WM_SETTINGCHANGE, 1));

  // A peer that labels a pointer message as plain numbers is not believed.
  struct Forged { UINT msg; wire::Args args; };
  // Each pair disagrees about what the parameters are. The last one is the reverse case: a message
  // of plain numbers labelled as a text buffer.
  for (Forged f : {Forged{WM_GETTEXT, wire::Args::Numbers}, Forged{LB_ADDSTRING, wire::Args::Numbers},
                   Forged{WM_COPYDATA, wire::Args::String}, Forged{WM_COMMAND, wire::Args::GetText}}) {
    wire::Message req;
    req.kind = wire::Kind::SendReq;
    req.hwnd = reinterpret_cast<uint64_t>(kWnd);
    req.msg = f.msg;
    req.wParam = 100;
    // If the label were believed, the window procedure would use this number as an address.
    req.lParam = 0x7fff0000dead;
    req.args = f.args;
    // Called directly, as PackSend would never produce such a request.
    wire::Message reply = st::ServeSend(req, proc);
    EXPECT_FALSE(reply.flag) << f.msg;
    EXPECT_EQ(reply.result, 0) << f.msg;
  }
  EXPECT_EQ(calls, 0);
}
