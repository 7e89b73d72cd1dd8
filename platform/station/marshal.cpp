// Marshalling of sent messages between processes.
#include "station/marshal.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace plat::station {
namespace {

using wire::Args;

// Largest text a reply may carry, in UTF-16 units (leaves room for the reply's header).
constexpr size_t kMaxTextUnits = (wire::kMaxFrame - 1024) / 2;

HWND ToHwnd(uint64_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

}  // namespace

// PackSend, UnpackReply and ServeSend all rely on this one table, so the sending and receiving
// sides must agree on it. A message not listed falls to the default and crosses as plain numbers,
// so one whose parameter is a pointer has to be listed, or its raw address reaches a process where
// it means nothing.
std::optional<Args> Classify(UINT msg, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA:
      return Args::CopyData;
    case WM_GETTEXT:
      return Args::GetText;
    case WM_SETTEXT:
    case EM_REPLACESEL:
      return Args::String;
    case EM_GETSEL:
      return Args::GetSel;
    case LB_GETTEXT:
    case CB_GETLBTEXT:
      return Args::ItemText;
    case WM_SETTINGCHANGE:
      // With a null lParam only wParam has meaning, so the message can cross; otherwise lParam is
      // the address of a string.
      if (lParam == 0) return Args::Numbers;
      return std::nullopt;
    // Messages that carry pointers to records or strings we do not copy.
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_WINDOWPOSCHANGED:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_STYLECHANGED:
    case EM_GETRECT:
    case EM_SETRECT:
    case EM_SETRECTNP:
    case EM_GETLINE:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_SELECTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_GETITEMRECT:
    case LB_GETSELITEMS:
    case LB_DIR:
    case CB_GETEDITSEL:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_SELECTSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_GETDROPPEDCONTROLRECT:
      return std::nullopt;
    default:
      return Args::Numbers;
  }
}

// PackSend does not consult this, so a WM_DESTROY is packed and sent, and it is the receiver that
// turns it down.
bool WindowManagerOnly(UINT msg) {
  switch (msg) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_INITDIALOG:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGED:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_QUIT:
      return true;
    default:
      return false;
  }
}

// A post does not wait for the window's answer, so kinds that need copied text or out-data are
// excluded: WM_GETTEXT classifies as GetText and fails here, while WM_CLOSE falls to Numbers and
// passes.
bool Postable(UINT msg, LPARAM lParam) {
  auto a = Classify(msg, lParam);
  return a && *a == Args::Numbers;
}

bool PackSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, wire::Message& req) {
  auto args = Classify(msg, lParam);
  if (!args) return false;
  // Clears whatever an earlier use left behind. A false return after this point leaves req partly
  // filled, so callers must not send it.
  req = wire::Message{};
  req.kind = wire::Kind::SendReq;
  req.hwnd = reinterpret_cast<uint64_t>(hwnd);
  req.msg = msg;
  req.args = *args;
  switch (*args) {
    case Args::Numbers:
      req.wParam = wParam;
      req.lParam = static_cast<uint64_t>(lParam);
      break;
    case Args::CopyData: {
      req.wParam = wParam;
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!cds) return false;
      // The wire's lParam carries dwData in place of the structure's address; cbData is not sent,
      // since the receiver takes it from the length of data.
      req.lParam = cds->dwData;
      if (cds->cbData) {
        if (!cds->lpData || cds->cbData > wire::kMaxFrame - 1024) return false;
        auto* p = static_cast<const uint8_t*>(cds->lpData);
        req.data.assign(p, p + cds->cbData);
      }
      break;
    }
    case Args::GetText:
      req.wParam = wParam;
      // Only the capacity crosses. A null buffer is accepted just when the capacity is 0, because
      // UnpackReply writes through lParam otherwise.
      if (wParam != 0 && lParam == 0) return false;
      break;
    case Args::String: {
      req.wParam = wParam;
      auto* s = reinterpret_cast<const WCHAR*>(lParam);
      // Null and empty strings both leave data empty, so this flag is what tells them apart on the
      // other side.
      req.lParam = s ? 1 : 0;
      if (s) {
        size_t n = wcslen(s);
        if (n > kMaxTextUnits) return false;
        req.data = wire::TextBytes(std::u16string_view(s, n));
      }
      break;
    }
    case Args::GetSel:
      // Either pointer may be null, so only its presence is sent; UnpackReply later writes through
      // the sender's own copies.
      req.wParam = wParam ? 1 : 0;
      req.lParam = lParam ? 1 : 0;
      break;
    case Args::ItemText:
      req.wParam = wParam;
      if (lParam == 0) return false;
      break;
  }
  return true;
}

// Needs the same msg, wParam and lParam that were given to PackSend, since the sender's buffer
// addresses exist only there.
LRESULT UnpackReply(UINT msg, WPARAM wParam, LPARAM lParam, const wire::Message& reply) {
  auto args = Classify(msg, lParam);
  LRESULT result = static_cast<LRESULT>(reply.result);
  if (!args) return 0;
  switch (*args) {
    case Args::GetText: {
      // Also keeps wParam - 1 below from wrapping round to a huge capacity.
      if (wParam == 0) return 0;
      auto* buf = reinterpret_cast<WCHAR*>(lParam);
      // One unit is kept for the terminator: 30 bytes are 15 units, but a capacity of 10 copies 9,
      // ends at buf[9] and returns 9.
      size_t n = std::min<size_t>(reply.data.size() / 2, wParam - 1);
      for (size_t i = 0; i < n; ++i)
        buf[i] = static_cast<WCHAR>(reply.data[2 * i] | (reply.data[2 * i + 1] << 8));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case Args::GetSel:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = reply.out1;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = reply.out2;
      return result;
    case Args::ItemText: {
      // An error such as LB_ERR comes without text, so the buffer is left untouched.
      if (result < 0) return result;
      // As the local call: the caller's buffer holds the item (sized by the ...TEXTLEN query).
      auto* buf = reinterpret_cast<WCHAR*>(lParam);
      size_t n = reply.data.size() / 2;
      for (size_t i = 0; i < n; ++i)
        buf[i] = static_cast<WCHAR>(reply.data[2 * i] | (reply.data[2 * i + 1] << 8));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    default:
      return result;
  }
}

wire::Message ServeSend(const wire::Message& req, const Deliver& deliver) {
  wire::Message reply;
  reply.kind = wire::Kind::SendReply;
  reply.id = req.id;
  // Stays false on the early return below, which RemoteSend reports as a failed call rather than
  // as a result of 0.
  reply.flag = false;
  HWND hwnd = ToHwnd(req.hwnd);
  // The lParam of a String request is only a presence flag; classify as the sender did.
  LPARAM classifyParam = static_cast<LPARAM>(req.lParam);
  auto args = Classify(req.msg, classifyParam);
  // A mismatch must stop here: a WM_SETTEXT labelled Numbers would otherwise hand the window a
  // number from the wire as a string address.
  if (!args || *args != req.args || WindowManagerOnly(req.msg)) return reply;

  LRESULT r = 0;
  switch (*args) {
    case Args::Numbers:
      r = deliver(hwnd, req.msg, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam));
      break;
    case Args::CopyData: {
      // The receiver gets its own copy, exactly cbData bytes.
      std::vector<uint8_t> copy = req.data;
      COPYDATASTRUCT cds{};
      cds.dwData = static_cast<ULONG_PTR>(req.lParam);
      cds.cbData = static_cast<DWORD>(copy.size());
      cds.lpData = copy.empty() ? nullptr : copy.data();
      // cds and copy live only until deliver returns, so the window must copy whatever it wants to
      // keep.
      r = deliver(hwnd, req.msg, static_cast<WPARAM>(req.wParam), reinterpret_cast<LPARAM>(&cds));
      break;
    }
    case Args::GetText: {
      // The extra unit is for the terminator, so the longest text allowed still fits.
      size_t cap = std::min<uint64_t>(req.wParam, kMaxTextUnits + 1);
      if (cap == 0) {
        r = deliver(hwnd, req.msg, 0, 0);
        break;
      }
      // Not zero-filled: a large capacity costs only the pages the text touches.
      std::unique_ptr<WCHAR[]> buf(new WCHAR[cap]);
      // A window that writes nothing then yields empty text instead of uninitialised memory.
      buf[0] = 0;
      r = deliver(hwnd, req.msg, static_cast<WPARAM>(cap), reinterpret_cast<LPARAM>(buf.get()));
      // The window's return value is only a claim: with cap 10, 25 becomes 9 and -1 becomes 0. The
      // terminator forced next bounds wcslen, which cuts n further if the text is shorter.
      size_t n = static_cast<size_t>(std::clamp<LRESULT>(r, 0, static_cast<LRESULT>(cap - 1)));
      buf[cap - 1] = 0;
      n = std::min(n, wcslen(buf.get()));
      reply.data = wire::TextBytes(std::u16string_view(buf.get(), n));
      r = static_cast<LRESULT>(n);
      break;
    }
    case Args::String: {
      std::u16string s = wire::BytesText(req.data);
      r = deliver(hwnd, req.msg, static_cast<WPARAM>(req.wParam),
                  req.lParam ? reinterpret_cast<LPARAM>(s.c_str()) : 0);
      break;
    }
    case Args::GetSel: {
      // Zeroed so that a window that ignores the pointers sends back zeros.
      DWORD start = 0, end = 0;
      r = deliver(hwnd, req.msg, req.wParam ? reinterpret_cast<WPARAM>(&start) : 0,
                  req.lParam ? reinterpret_cast<LPARAM>(&end) : 0);
      reply.out1 = start;
      reply.out2 = end;
      break;
    }
    case Args::ItemText: {
      UINT lenMsg = req.msg == LB_GETTEXT ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
      LRESULT len = deliver(hwnd, lenMsg, static_cast<WPARAM>(req.wParam), 0);
      // A negative length is the window's own error and is passed on; a text too long for a reply
      // becomes LB_ERR, which has the same value as CB_ERR.
      if (len < 0 || static_cast<uint64_t>(len) > kMaxTextUnits) {
        r = len < 0 ? len : LB_ERR;
        break;
      }
      std::vector<WCHAR> buf(static_cast<size_t>(len) + 1, 0);
      r = deliver(hwnd, req.msg, static_cast<WPARAM>(req.wParam), reinterpret_cast<LPARAM>(buf.data()));
      if (r < 0) break;
      // The item may differ from the length just queried, so the count is held to the buffer: len
      // 5 and r 9 give 5.
      size_t n = std::min(static_cast<size_t>(r), static_cast<size_t>(len));
      buf[len] = 0;
      n = std::min(n, wcslen(buf.data()));
      reply.data = wire::TextBytes(std::u16string_view(buf.data(), n));
      r = static_cast<LRESULT>(n);
      break;
    }
  }
  // Means the message was delivered, not that it succeeded: an LB_ERR from the window still
  // travels as an ordinary result.
  reply.flag = true;
  reply.result = static_cast<int64_t>(r);
  return reply;
}

}  // namespace plat::station
