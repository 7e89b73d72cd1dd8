// quillet-ctl: looks at and drives the windows of running instances from a shell, through
// the same calls another program would use.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/utf.h"
#include "station/station.h"

namespace {

// 0x7FFFFFFF milliseconds is the largest positive 32-bit int, about 24.8 days, so a receiver that
// is merely slow does not time out in practice.
constexpr UINT kSendTimeoutMs = 0x7FFFFFFF;  // a live receiver is waited for; a dead one fails

// Returns 1 so that callers can write "return Fail(...)" and have it become the exit status.
// Errors go to stderr, which leaves stdout to results alone.
int Fail(const std::string& what) {
  std::fprintf(stderr, "quillet-ctl: %s\n", what.c_str());
  return 1;
}

void Usage() {
  std::fputs(
      "usage: quillet-ctl list\n"
      "       quillet-ctl text HWND\n"
      "       quillet-ctl children HWND\n"
      "       quillet-ctl send HWND MSG WPARAM LPARAM     (LPARAM s:TEXT for WM_SETTEXT, EM_REPLACESEL;\n"
      "                                                 buf for WM_GETTEXT, LB_GETTEXT, CB_GETLBTEXT, EM_GETSEL)\n"
      "       quillet-ctl post HWND MSG WPARAM LPARAM\n"
      "       quillet-ctl click HWND ID\n"
      "       quillet-ctl copydata HWND TEXT\n"
      "numbers are decimal or 0x hex; MSG may also be a name such as WM_CLOSE\n",
      stderr);
}

struct Named { const char* name; UINT value; };
// Names match exactly, case included. A message without an entry here can still be given by
// number, see ParseMessage.
const Named kMessages[] = {
    {"WM_SETTEXT", WM_SETTEXT}, {"WM_GETTEXTLENGTH", WM_GETTEXTLENGTH}, {"WM_CLOSE", WM_CLOSE},
    {"WM_COMMAND", WM_COMMAND}, {"WM_CHAR", WM_CHAR}, {"WM_KEYDOWN", WM_KEYDOWN}, {"WM_KEYUP", WM_KEYUP},
    {"EM_SETSEL", EM_SETSEL}, {"EM_REPLACESEL", EM_REPLACESEL}, {"EM_GETMODIFY", EM_GETMODIFY},
    {"EM_SETMODIFY", EM_SETMODIFY}, {"BM_GETCHECK", BM_GETCHECK}, {"BM_SETCHECK", BM_SETCHECK},
    {"BM_CLICK", BM_CLICK}, {"LB_GETCOUNT", LB_GETCOUNT}, {"LB_GETCURSEL", LB_GETCURSEL},
    {"LB_SETCURSEL", LB_SETCURSEL}, {"LB_GETITEMDATA", LB_GETITEMDATA}, {"CB_GETCOUNT", CB_GETCOUNT},
    {"CB_GETCURSEL", CB_GETCURSEL}, {"CB_SETCURSEL", CB_SETCURSEL}, {"WM_GETTEXT", WM_GETTEXT},
    {"LB_GETTEXT", LB_GETTEXT}, {"LB_GETTEXTLEN", LB_GETTEXTLEN}, {"CB_GETLBTEXT", CB_GETLBTEXT},
    {"CB_GETLBTEXTLEN", CB_GETLBTEXTLEN}, {"EM_GETSEL", EM_GETSEL},
};

// Accepts decimal or 0x hex with an optional minus. A leading zero does not mean octal: "010" is
// 10. On failure out keeps its old value.
bool ParseNumber(const char* s, unsigned long long& out) {
  if (!s || !*s) return false;
  bool neg = *s == '-';
  const char* p = neg ? s + 1 : s;
  int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
  // strtoull reports overflow only through errno and does not reset it on success, so an old error
  // would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, base);
  // end == p means there were no digits at all; a character left at end means trailing text, as in
  // "12x".
  if (errno || end == p || *end) return false;
  // "-1" is parsed as 1 and negated to 0xFFFFFFFFFFFFFFFF, which turns back into -1 when Send
  // casts it to LPARAM.
  out = neg ? static_cast<unsigned long long>(-static_cast<long long>(v)) : v;
  return true;
}

bool ParseHwnd(const char* s, HWND& h) {
  unsigned long long v = 0;
  // Handles are printed in hex; accept them with or without 0x.
  std::string t = s ? s : "";
  // Without the prefix ParseNumber would read decimal. With it "10" means window 0x10, that is 16,
  // the same as "0x10".
  if (t.rfind("0x", 0) != 0 && t.rfind("0X", 0) != 0) t = "0x" + t;
  if (!ParseNumber(t.c_str(), v) || v == 0) return false;
  h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
  return true;
}

// The name table is tried first, then the number. Values over 32 bits are refused, not cut down to
// some other message; that includes negative ones, which ParseNumber turns into huge values.
bool ParseMessage(const char* s, UINT& msg) {
  for (const Named& n : kMessages)
    if (std::strcmp(n.name, s) == 0) {
      msg = n.value;
      return true;
    }
  unsigned long long v = 0;
  if (!ParseNumber(s, v) || v > 0xFFFFFFFFull) return false;
  msg = static_cast<UINT>(v);
  return true;
}

std::string Hex(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

std::string Utf8(const std::u16string& s) { return plat::utf::ToUtf8(s); }

// Line breaks and tabs would break the one-window-per-line output.
std::string OneLine(const std::u16string& s) {
  std::u16string t;
  for (char16_t c : s) t.push_back(c == u'\r' || c == u'\n' || c == u'\t' ? u' ' : c);
  return Utf8(t);
}

std::u16string ClassOf(HWND h) {
  WCHAR buf[260] = {};
  int n = GetClassNameW(h, buf, 260);
  return std::u16string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string TitleOf(HWND h) {
  WCHAR buf[260] = {};
  int n = GetWindowTextW(h, buf, 260);
  return std::u16string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Callback for both EnumWindows and EnumChildWindows: l carries the caller's vector, and TRUE
// keeps the enumeration going.
BOOL CALLBACK Collect(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

bool NeedWindow(HWND h) { return IsWindow(h) != FALSE; }

int List() {
  std::vector<HWND> all;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&all));
  for (HWND h : all)
    std::printf("%s\t%s\t%s\n", Hex(h).c_str(), OneLine(ClassOf(h)).c_str(), OneLine(TitleOf(h)).c_str());
  return 0;
}

int Text(HWND h) {
  if (!NeedWindow(h)) return Fail("no such window: " + Hex(h));
  // The answer comes back through len, apart from the call's own success, so an empty text (0) is
  // not taken for a failed send.
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &len))
    return Fail("WM_GETTEXTLENGTH failed");
  // One unit more than the length, for the terminator: a text of 5 needs 6, and WM_GETTEXT's
  // capacity counts it too.
  std::vector<WCHAR> buf(static_cast<size_t>(len) + 1, 0);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_NORMAL,
                           kSendTimeoutMs, &got))
    return Fail("WM_GETTEXT failed");
  // The text may change between the two messages, so the smaller of the two counts is used, which
  // stays inside buf.
  std::string out = Utf8(std::u16string(buf.data(), std::min<size_t>(got, len)));
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int Children(HWND h) {
  if (!NeedWindow(h)) return Fail("no such window: " + Hex(h));
  std::vector<HWND> kids;
  EnumChildWindows(h, Collect, reinterpret_cast<LPARAM>(&kids));
  for (HWND k : kids) {
    std::u16string title = TitleOf(k);
    // Only this listing cuts the title, at 80 UTF-16 units; the text command prints it whole.
    if (title.size() > 80) title = title.substr(0, 80);
    std::printf("%s\t%d\t%s\t%s\n", Hex(k).c_str(), GetDlgCtrlID(k), OneLine(ClassOf(k)).c_str(),
                OneLine(title).c_str());
  }
  return 0;
}

// Messages that fill a buffer: the result, a tab, and what was filled in.
int SendForText(HWND h, UINT msg, WPARAM w) {
  // Shared by every call of the lambda below: a second send overwrites the first answer, so a
  // length must be used before the text is fetched.
  DWORD_PTR result = 0;
  auto send = [&](UINT m, WPARAM wp, LPARAM lp) {
    return SendMessageTimeoutW(h, m, wp, lp, SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
  };
  std::vector<WCHAR> buf;
  if (msg == WM_GETTEXT) {
    buf.assign(w + 1, 0);
  } else if (msg == LB_GETTEXT || msg == CB_GETLBTEXT) {
    if (!send(msg == LB_GETTEXT ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, w, 0)) return Fail("send failed");
    // The list answers a bad index with a negative value, which looks huge in the unsigned result;
    // hence the signed comparison before a buffer is sized from it.
    if (static_cast<LRESULT>(result) < 0) return Fail("no item " + std::to_string(w));
    buf.assign(result + 1, 0);
  } else if (msg == EM_GETSEL) {
    // EM_GETSEL takes a pointer in both parameters, so the WPARAM from the command line is not
    // used here.
    DWORD start = 0, end = 0;
    if (!send(msg, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end))) return Fail("send failed");
    std::printf("%lld\t%u %u\n", static_cast<long long>(static_cast<LRESULT>(result)), start, end);
    return 0;
  } else {
    return Fail("buf is for WM_GETTEXT, LB_GETTEXT, CB_GETLBTEXT and EM_GETSEL");
  }
  // WM_GETTEXT gets the capacity given; the spare unit keeps the buffer terminated.
  if (!send(msg, w, reinterpret_cast<LPARAM>(buf.data()))) return Fail("send failed");
  LRESULT r = static_cast<LRESULT>(result);
  // A zero or negative answer prints as the number with empty text. Otherwise the count is held
  // below the buffer's last unit.
  std::u16string got = r > 0 ? std::u16string(buf.data(), std::min<size_t>(static_cast<size_t>(r), buf.size() - 1)) : u"";
  std::printf("%lld\t%s\n", static_cast<long long>(r), Utf8(got).c_str());
  return 0;
}

int Send(HWND h, const char* msgArg, const char* wArg, const char* lArg, bool post) {
  UINT msg = 0;
  unsigned long long w = 0, l = 0;
  if (!ParseMessage(msgArg, msg)) return Fail(std::string("bad message: ") + msgArg);
  if (!ParseNumber(wArg, w)) return Fail(std::string("bad wParam: ") + wArg);
  // Declared out here because l will point into it; it has to live until the send below has
  // returned.
  std::u16string text;
  bool isText = std::strncmp(lArg, "s:", 2) == 0;
  bool wantsBuffer = std::strcmp(lArg, "buf") == 0;
  if (wantsBuffer) {
    // A posted message is handled after this call returns, when a buffer or string of ours would
    // no longer be there. The same holds for "s:" below.
    if (post) return Fail("a buffer cannot be posted");
    if (!NeedWindow(h)) return Fail("no such window: " + Hex(h));
    return SendForText(h, msg, static_cast<WPARAM>(w));
  }
  if (isText) {
    if (post) return Fail("a string cannot be posted");
    text = plat::utf::ToUtf16(lArg + 2);
    l = reinterpret_cast<uintptr_t>(text.c_str());
  } else if (!ParseNumber(lArg, l)) {
    return Fail(std::string("bad lParam: ") + lArg);
  }
  if (!NeedWindow(h)) return Fail("no such window: " + Hex(h));
  if (post) {
    if (!PostMessageW(h, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l))) return Fail("post failed");
    return 0;
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l), SMTO_NORMAL, kSendTimeoutMs,
                           &result))
    return Fail("send failed (the window is gone, or the message cannot cross processes)");
  // Printed signed, so an error answer of -1 reads as -1. The exit status is 0 whatever the
  // receiver answered, since delivery succeeded.
  std::printf("%lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
  return 0;
}

int Click(HWND dlg, const char* idArg) {
  unsigned long long id = 0;
  if (!ParseNumber(idArg, id)) return Fail(std::string("bad id: ") + idArg);
  if (!NeedWindow(dlg)) return Fail("no such window: " + Hex(dlg));
  // The id is looked up in dlg, and the click then goes to the control itself, not to the dialog.
  HWND button = GetDlgItem(dlg, static_cast<int>(id));
  if (!button) return Fail("no control " + std::string(idArg) + " in " + Hex(dlg));
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result))
    return Fail("click failed");
  return 0;
}

int CopyData(HWND h, const char* arg) {
  if (!NeedWindow(h)) return Fail("no such window: " + Hex(h));
  std::u16string text = plat::utf::ToUtf16(arg);
  COPYDATASTRUCT cds{};
  // The size is in bytes and includes the terminator: "abc" is 4 units, so 8 bytes.
  cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  cds.lpData = text.data();
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, WM_COPYDATA, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                           kSendTimeoutMs, &result))
    return Fail("WM_COPYDATA failed");
  std::printf("%lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
  return 0;
}

}  // namespace

// Exit status is 0 for success, 1 for a failure reported by Fail and 2 for wrong usage. The
// station is started before any command runs, since the commands' window calls come after it.
int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  std::string cmd = argv[1];
  if (!plat::station::Start()) return Fail("the station directory cannot be used");
  // n counts the program's name and the command too: send needs 6, its four arguments plus those
  // two. Extra arguments are refused as well.
  auto need = [&](int n) {
    if (argc == n) return true;
    Usage();
    return false;
  };
  HWND h = nullptr;
  // Handled ahead of the handle parsing because it is the one command without a window.
  if (cmd == "list") return need(2) ? List() : 2;
  if (argc < 3) {
    Usage();
    return 2;
  }
  if (!ParseHwnd(argv[2], h)) return Fail(std::string("bad window handle: ") + argv[2]);
  if (cmd == "text") return need(3) ? Text(h) : 2;
  if (cmd == "children") return need(3) ? Children(h) : 2;
  if (cmd == "send") return need(6) ? Send(h, argv[3], argv[4], argv[5], false) : 2;
  if (cmd == "post") return need(6) ? Send(h, argv[3], argv[4], argv[5], true) : 2;
  if (cmd == "click") return need(4) ? Click(h, argv[3]) : 2;
  if (cmd == "copydata") return need(4) ? CopyData(h, argv[3]) : 2;
  // An unknown command gets here only with a well-formed handle after it; otherwise the checks
  // above have already answered.
  Usage();
  return 2;
}
