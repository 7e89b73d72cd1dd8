// GetOpenFileNameW and GetSaveFileNameW: a full-screen chooser in the Pocket PC manner
// (folders and files of one folder, a name field, a type list, OK and Cancel), or the
// a hook's answer when one is set.
#include <windows.h>
#include <aygshell.h>
#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "controls/listbox_items.h"
#include "controls/menu_style.h"
#include "dialogs/filedialog_controls.h"
#include "dialogs/filedialog_logic.h"
#include "dialogs/hooks.h"
#include "kernel/paths.h"
#include "kernel/resources.h"
#include "kernel/utf.h"

namespace plat::filedialog {
namespace {
namespace fs = std::filesystem;
namespace st = plat::controls::style;

// Lets the user choose a file to open or save, in a full-screen dialog or through a hook that
// answers instead. Run reads the caller's structure, StartPlace picks the first folder and name,
// and RunChooser builds a template in memory and shows it modally. ChooserProc then routes
// messages to helpers that share one Chooser, which lives on Run's stack for the length of the
// dialog. List rows carry indexes into its entries, so the two must be refilled together, as
// ShowFolder does. Accept alone sets the result, which Run copies back to the caller.
struct Entry {
  std::u16string name;
  bool dir = false;
  std::u16string details;  // size and date of a file, shown at the right
};

// Widens byte by byte, which is right only for 7-bit text such as the digits and units built here.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Details(const fs::directory_entry& de) {
  std::error_code ec;
  std::string out;
  uintmax_t size = de.file_size(ec);
  if (!ec) {
    char buf[32];
    // Kilobytes round up, so 1025 bytes show as 2 KB and a small file does not read as 0;
    // megabytes keep one decimal.
    if (size < 1024) snprintf(buf, sizeof buf, "%ju B", size);
    else if (size < 1024 * 1024) snprintf(buf, sizeof buf, "%ju KB", (size + 1023) / 1024);
    else snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(size) / (1024.0 * 1024.0));
    out = buf;
  }
  // Size and date fail separately: if one cannot be read, the other is still shown.
  auto when = de.last_write_time(ec);
  if (!ec) {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
      char buf[32];
      strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
      out += (out.empty() ? "" : "  ") + std::string(buf);
    }
  }
  return Ascii(out);
}

struct Chooser {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  FilterPairs filters;
  std::u16string defExt;
  std::u16string title;
  std::u16string folder;       // device path of the folder shown
  std::u16string startName;    // the name proposed in the field
  std::u16string typedPattern; // a pattern typed in the name field, overriding the type list
  // Counts from 0, while the caller's nFilterIndex counts from 1. It stays 0 when there are no
  // filters, and then must not be used as an index.
  int filter = 0;              // index into filters
  std::vector<Entry> entries;  // what the list shows, in its order
  // Empty until a name is accepted; RunChooser takes an empty one as cancelled.
  std::u16string result;
  HWND dlg = nullptr;
};
// Finds the Chooser for each message after WM_INITDIALOG. The pointers are borrowed, and
// WM_DESTROY removes them before Run's Chooser goes out of scope.
std::map<HWND, Chooser*> g_choosers;

enum class Kind { Missing, File, Dir };
Kind KindOf(const std::u16string& device) {
  std::error_code ec;
  fs::file_status s = fs::status(plat::paths::ToHost(device), ec);
  // A path whose status cannot be read counts as missing, so callers need no separate error case.
  if (ec || !fs::exists(s)) return Kind::Missing;
  return fs::is_directory(s) ? Kind::Dir : Kind::File;
}

std::u16string CurrentPattern(const Chooser& c) {
  // A typed pattern wins over the type list until another type is chosen; with no filters at all,
  // every name matches.
  if (!c.typedPattern.empty()) return c.typedPattern;
  if (c.filters.empty()) return u"*.*";
  return c.filters[static_cast<size_t>(c.filter)].second;
}

// Lists a folder; one that cannot be read shows empty.
void ReadFolder(Chooser& c) {
  c.entries.clear();
  std::vector<Entry> dirs, files;
  std::error_code ec;
  fs::directory_iterator it(plat::paths::ToHost(c.folder), fs::directory_options::skip_permission_denied, ec);
  std::u16string pattern = CurrentPattern(c);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string host = it->path().filename().string();
    if (host.empty() || host[0] == '.') continue;  // hidden, as the device hides them
    // A name the device form cannot carry, or that would not fit the caller's buffer, could
    // only be handed back as another file's name.
    if (host.find('\\') != std::string::npos) continue;
    // A separate error code: an entry that fails is skipped, while an error in ec would end the
    // whole walk.
    std::error_code sec;
    bool dir = it->is_directory(sec);
    if (sec) continue;
    Entry e{plat::utf::PathToUtf16(host), dir, dir ? std::u16string() : Details(*it)};
    // The terminator counts too, so a buffer of 260 units takes paths of up to 259. Folders are
    // held to the same limit.
    if (c.ofn && Join(c.folder, e.name).size() + 1 > c.ofn->nMaxFile) continue;
    // The pattern applies to files only; folders stay listed, or the user could not move through
    // them.
    if (dir) dirs.push_back(std::move(e));
    else if (MatchesPattern(e.name, pattern)) files.push_back(std::move(e));
  }
  auto byName = [](const Entry& a, const Entry& b) {
    int r = plat::controls::CompareItemText(a.name, b.name);
    // Names that the list's comparison calls equal are told apart by their exact text, which keeps
    // the order the same on each reading.
    return r != 0 ? r < 0 : a.name < b.name;
  };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  c.entries = std::move(dirs);
  c.entries.insert(c.entries.end(), files.begin(), files.end());
}

void ShowFolder(Chooser& c, const std::u16string& selectName = u"") {
  ReadFolder(c);
  HWND list = GetDlgItem(c.dlg, kIdList);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int select = -1;
  for (size_t i = 0; i < c.entries.size(); ++i) {
    LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.entries[i].name.c_str()));
    // The row keeps its index into entries, so Selected finds the right entry wherever the list
    // put the string. A failed add returns a negative value and gets no index.
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    if (!selectName.empty() && plat::controls::EqualsNoCase(c.entries[i].name, selectName)) select = static_cast<int>(at);
  }
  if (select >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  SetDlgItemTextW(c.dlg, kIdFolder, c.folder.c_str());
  // The root has no parent, so Up is disabled there.
  EnableWindow(GetDlgItem(c.dlg, kIdUp), c.folder != u"\\");
}

const Entry* Selected(Chooser& c) {
  HWND list = GetDlgItem(c.dlg, kIdList);
  LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return nullptr;
  LRESULT i = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  if (i < 0 || static_cast<size_t>(i) >= c.entries.size()) return nullptr;
  // Points into entries and is dead after the next ReadFolder. Callers therefore build the joined
  // path from it before they enter a folder.
  return &c.entries[static_cast<size_t>(i)];
}

void Enter(Chooser& c, const std::u16string& folder) {
  c.folder = folder;
  ShowFolder(c);
}

std::u16string FieldText(HWND dlg) {
  // Names longer than 1023 units are cut. Blanks at both ends are dropped, so a field of blanks
  // alone reads as empty.
  WCHAR buf[1024] = {};
  GetDlgItemTextW(dlg, kIdName, buf, 1024);
  std::u16string s(buf);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  size_t lead = s.find_first_not_of(u" \t");
  return lead == std::u16string::npos ? std::u16string() : s.substr(lead);
}

void Tell(Chooser& c, const std::u16string& text) {
  MessageBoxW(c.dlg, text.c_str(), c.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// OK, Done, Enter or a double tap on a file: takes the name in the field.
void Accept(Chooser& c) {
  // The tests run from the least to the most specific meaning of the text: nothing, a pattern, an
  // invalid name, a folder, a file. Each early return leaves the dialog open.
  std::u16string typed = FieldText(c.dlg);
  if (typed.empty()) {
    if (const Entry* e = Selected(c); e && e->dir) Enter(c, Join(c.folder, e->name));
    return;
  }
  // "*.txt" filters the list, but a wildcard together with a backslash is not taken as a pattern
  // and goes on to the name check.
  if (typed.find_first_of(u"*?") != std::u16string::npos && typed.find(u'\\') == std::u16string::npos) {
    c.typedPattern = typed;  // a pattern typed as a name filters the list
    ShowFolder(c);
    return;
  }
  if (!IsValidTypedName(typed)) {
    Tell(c, u"The file name \"" + typed + u"\" is not valid.");
    return;
  }
  std::u16string full = Resolve(c.folder, typed);
  if (KindOf(full) == Kind::Dir) {
    Enter(c, full);
    // Emptied because the same text would now be resolved again, inside the folder just opened.
    SetDlgItemTextW(c.dlg, kIdName, u"");
    return;
  }
  if (c.save) {
    // Applied before the checks below, so that they and the overwrite question concern the name
    // that will be returned. The longer name may itself be a folder, hence the second test.
    full = ApplyDefExt(full, c.defExt);
    if (KindOf(full) == Kind::Dir) {
      Enter(c, full);
      SetDlgItemTextW(c.dlg, kIdName, u"");
      return;
    }
    if (KindOf(FolderOf(full)) != Kind::Dir) {
      Tell(c, u"The folder \"" + FolderOf(full) + u"\" does not exist.");
      return;
    }
    // No is the default button, so a stray Enter does not agree to replace a file. Any answer but
    // Yes returns to the chooser.
    if ((c.ofn->Flags & OFN_OVERWRITEPROMPT) && KindOf(full) == Kind::File &&
        MessageBoxW(c.dlg, (NameOf(full) + u" already exists.\nDo you want to replace it?").c_str(), c.title.c_str(),
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return;
  } else if (KindOf(full) != Kind::File) {
    std::u16string withExt = ApplyDefExt(full, c.defExt);
    // The name as typed has priority, and the default extension is tried only when no such file
    // exists. If the extension changes nothing, there is no second name to try.
    if (withExt == full || KindOf(withExt) != Kind::File) {
      Tell(c, u"The file \"" + NameOf(full) + u"\" was not found.");
      return;
    }
    full = withExt;
  }
  if (full.size() + 1 > c.ofn->nMaxFile) {
    Tell(c, u"The path is too long.");
    return;
  }
  // Stored before EndDialog, as RunChooser reads it as soon as the modal loop is over.
  c.result = full;
  EndDialog(c.dlg, IDOK);
}

void Layout(Chooser& c) {
  RECT r;
  GetClientRect(c.dlg, &r);
  int m = st::Px(6), gap = st::Px(4);
  int rowH = st::Px(22), btnW = st::Px(64), labelW = st::Px(40);
  int w = r.right - r.left;
  int y = m;
  MoveWindow(GetDlgItem(c.dlg, kIdUp), m, y, st::Px(40), rowH, TRUE);
  MoveWindow(GetDlgItem(c.dlg, kIdFolder), m + st::Px(40) + gap, y + st::Px(3), w - 2 * m - st::Px(40) - gap,
             rowH - st::Px(3), TRUE);
  y += rowH + gap;
  int bottom = r.bottom - m;
  // The lower rows are stacked upwards from the bottom edge and the list takes what is left.
  // Unscaled, a height of 268 puts the buttons at 240, the type at 214 and the name at 188; the
  // list starts at 32 and is 152 high. It keeps at least one row when space runs out.
  int buttonsY = bottom - rowH;
  int typeY = buttonsY - gap - rowH;
  int nameY = typeY - gap - rowH;
  MoveWindow(GetDlgItem(c.dlg, kIdList), m, y, w - 2 * m, std::max(rowH, nameY - gap - y), TRUE);
  MoveWindow(GetDlgItem(c.dlg, kIdNameLabel), m, nameY, labelW, rowH, TRUE);
  MoveWindow(GetDlgItem(c.dlg, kIdName), m + labelW, nameY, w - 2 * m - labelW, rowH, TRUE);
  RECT tr;
  HWND type = GetDlgItem(c.dlg, kIdType);
  GetWindowRect(type, &tr);
  // The combo box keeps the height it already has. Its client height, read after the move, then
  // sizes the label, so the label's centred text lines up with the closed field.
  int typeH = tr.bottom - tr.top > 0 ? tr.bottom - tr.top : rowH;
  MoveWindow(type, m + labelW, typeY, w - 2 * m - labelW, typeH, TRUE);
  GetClientRect(type, &tr);  // the closed combo box: its field's height
  MoveWindow(GetDlgItem(c.dlg, kIdTypeLabel), m, typeY, labelW, tr.bottom > 0 ? tr.bottom : rowH, TRUE);
  MoveWindow(GetDlgItem(c.dlg, IDCANCEL), w - m - btnW, buttonsY, btnW, rowH, TRUE);
}

void DrawIcon(HDC dc, const RECT& box, bool dir) {
  // Every part is a fraction of this side, so the icon scales with the row. At 16 pixels the
  // border is 1, the folder's tab begins 2 down and its body runs from 4 to 14. Borders come from
  // a smaller light rectangle laid over a darker one.
  int s = std::min(box.right - box.left, box.bottom - box.top);
  int x = box.left, y = box.top + (box.bottom - box.top - s) / 2;
  int b = std::max(1, s / 16);
  if (dir) {
    RECT tab{x, y + s / 8, x + s * 2 / 5, y + s / 4 + b};
    st::Fill(dc, tab, RGB(200, 150, 30));
    RECT body{x, y + s / 4, x + s, y + s * 7 / 8};
    st::Fill(dc, body, RGB(200, 150, 30));
    RECT face{x + b, y + s / 4 + b * 2, x + s - b, y + s * 7 / 8 - b};
    st::Fill(dc, face, RGB(250, 210, 90));
  } else {
    RECT page{x + s / 6, y, x + s * 5 / 6, y + s};
    st::Fill(dc, page, RGB(90, 90, 90));
    RECT face{page.left + b, page.top + b, page.right - b, page.bottom - b};
    st::Fill(dc, face, RGB(255, 255, 255));
    for (int i = 1; i <= 3; ++i) st::HLine(dc, face.left + b * 2, face.right - b * 2, face.top + i * s / 5, RGB(120, 140, 190), b);
  }
}

void DrawEntry(Chooser& c, const DRAWITEMSTRUCT& dis) {
  // Also covers an index left over from a longer listing: nothing is drawn for it.
  if (dis.itemData >= c.entries.size()) return;
  const Entry& e = c.entries[dis.itemData];
  bool sel = dis.itemState & ODS_SELECTED;
  RECT r = dis.rcItem;
  st::Fill(dis.hDC, r, sel ? st::kHighlight : st::kWhite);
  int pad = st::Px(4);
  int icon = std::min<int>(st::Px(16), r.bottom - r.top - st::Px(2));
  RECT ib{r.left + pad, r.top, r.left + pad + icon, r.bottom};
  DrawIcon(dis.hDC, ib, e.dir);
  RECT tr{ib.right + pad, r.top, r.right - pad, r.bottom};
  SetBkMode(dis.hDC, TRANSPARENT);
  if (!e.details.empty()) {
    SIZE sz{}, name{};
    GetTextExtentPoint32W(dis.hDC, e.details.c_str(), static_cast<int>(e.details.size()), &sz);
    GetTextExtentPoint32W(dis.hDC, e.name.c_str(), static_cast<int>(e.name.size()), &name);
    // The name comes first: size and date give way when the name alone would fit, and never take
    // more than half of the row.
    bool nameFitsAlone = name.cx <= tr.right - tr.left;
    bool bothFit = name.cx + pad * 2 + sz.cx <= tr.right - tr.left;
    if (sz.cx < (tr.right - tr.left) / 2 && (bothFit || !nameFitsAlone)) {
      RECT dr{tr.right - sz.cx, r.top, tr.right, r.bottom};
      SetTextColor(dis.hDC, sel ? st::kHighlightText : st::kGrayText);
      DrawTextW(dis.hDC, e.details.c_str(), static_cast<int>(e.details.size()), &dr,
                DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      tr.right = dr.left - pad * 2;
    }
  }
  SetTextColor(dis.hDC, sel ? st::kHighlightText : st::kText);
  // Cut in the middle: names that share a long start still differ where they end.
  DrawTextW(dis.hDC, e.name.c_str(), static_cast<int>(e.name.size()), &tr,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
  if (dis.itemState & ODS_FOCUS) DrawFocusRect(dis.hDC, &r);
}

void Init(Chooser& c) {
  SHINITDLGINFO info{SHIDIM_FLAGS, c.dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
  // Comes first because it gives the dialog its full-screen size, which Layout then reads from the
  // client area.
  SHInitDialog(&info);
  HWND type = GetDlgItem(c.dlg, kIdType);
  for (const auto& f : c.filters) SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
  // The list still needs one row to select; it stands for the pattern that CurrentPattern falls
  // back to.
  if (c.filters.empty()) SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"All (*.*)"));
  SendMessageW(type, CB_SETCURSEL, static_cast<WPARAM>(c.filter), 0);
  SetDlgItemTextW(c.dlg, kIdName, c.startName.c_str());
  Layout(c);
  ShowFolder(c, c.startName);
  HWND name = GetDlgItem(c.dlg, kIdName);
  SetFocus(name);
  SendMessageW(name, EM_SETSEL, 0, -1);
}

INT_PTR CALLBACK ChooserProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* c = reinterpret_cast<Chooser*>(lParam);
    c->dlg = dlg;
    // Registered before Init, because resizing and filling the controls send messages back here
    // that need the Chooser.
    g_choosers[dlg] = c;
    Init(*c);
    return FALSE;  // the focus is set
  }
  auto it = g_choosers.find(dlg);
  if (it == g_choosers.end()) return FALSE;
  Chooser& c = *it->second;
  switch (msg) {
    case WM_SIZE:
      Layout(c);
      return TRUE;
    case WM_DRAWITEM:
      if (wParam == kIdList) {
        DrawEntry(c, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        // Enter on a folder in the list opens it; otherwise the name decides.
        if (const Entry* e = Selected(c); e && e->dir && GetFocus() == GetDlgItem(dlg, kIdList)) {
          Enter(c, Join(c.folder, e->name));
          return TRUE;
        }
        Accept(c);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      if (id == kIdUp && code == BN_CLICKED) {
        // Taken before the folder changes, so the parent's list can select the folder just left.
        std::u16string from = NameOf(c.folder);
        c.folder = ParentOf(c.folder);
        ShowFolder(c, from);
        return TRUE;
      }
      if (id == kIdType && code == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessageW(dlg, kIdType, CB_GETCURSEL, 0, 0);
        // With no filters the single row is not a valid index, and filter keeps its 0.
        if (sel >= 0 && static_cast<size_t>(sel) < c.filters.size()) c.filter = static_cast<int>(sel);
        c.typedPattern.clear();
        ShowFolder(c);
        return TRUE;
      }
      if (id == kIdList && code == LBN_SELCHANGE) {
        // Selecting a folder leaves the name alone, so a name typed for saving survives browsing.
        if (const Entry* e = Selected(c); e && !e->dir) SetDlgItemTextW(dlg, kIdName, e->name.c_str());
        return TRUE;
      }
      if (id == kIdList && code == LBN_DBLCLK) {
        const Entry* e = Selected(c);
        if (!e) return TRUE;
        if (e->dir) {
          Enter(c, Join(c.folder, e->name));
        } else {
          SetDlgItemTextW(dlg, kIdName, e->name.c_str());
          Accept(c);
        }
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      g_choosers.erase(dlg);
      return FALSE;
    default:
      return FALSE;
  }
}

// The dialog template: controls are placed in pixels once the dialog has its size.
class TemplateWriter {
 public:
  // Writes the fields in the order of DLGTEMPLATE, so they must not be rearranged. The point size
  // and face belong there only with DS_SETFONT, which the style passed must include, and count
  // must match the number of item calls that follow. The size is provisional until SHInitDialog
  // runs.
  void header(DWORD style, WORD count, const std::u16string& title) {
    dword(style);
    dword(0);
    word(count);
    word(0);
    word(0);
    word(160);
    word(200);
    word(0);  // no menu
    word(0);  // default class
    text(title);
    word(8);
    text(u"System");
  }
  // Each item must begin on a multiple of four bytes from the template's start: after 50 bytes,
  // two zeros are added. The 0xFFFF says that a class number follows instead of a class name, and
  // the closing zero that there is no creation data.
  void item(DWORD style, WORD id, WORD classOrdinal, const std::u16string& title) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    word(0);
    word(0);
    word(10);
    word(10);
    word(id);
    word(0xFFFF);
    word(classOrdinal);
    text(title);
    word(0);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void word(WORD w) {
    // Low byte first, as the template format demands.
    bytes_.push_back(static_cast<uint8_t>(w));
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
  }
  void dword(DWORD d) {
    word(static_cast<WORD>(d));
    word(static_cast<WORD>(d >> 16));
  }
  void text(const std::u16string& s) {
    for (char16_t ch : s) word(ch);
    word(0);
  }
  std::vector<uint8_t> bytes_;
};

bool RunChooser(Chooser& c) {
  TemplateWriter t;
  // The 8 is the number of items below. Their order is also the tab order: Up, list, name, type,
  // Cancel. There is no OK item, as SHIDIF_DONEBUTTON provides a Done button that sends IDOK.
  t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 8, c.title);
  t.item(SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, kIdFolder, 0x82, u"");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, kIdUp, 0x80, u"Up");
  t.item(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER |
             WS_TABSTOP,
         kIdList, 0x83, u"");
  // The labels are centred in their field's height, so both texts sit on one baseline.
  t.item(SS_LEFT | SS_CENTERIMAGE, kIdNameLabel, 0x82, u"Name:");
  t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kIdName, 0x81, u"");
  t.item(SS_LEFT | SS_CENTERIMAGE, kIdTypeLabel, 0x82, u"Type:");
  t.item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kIdType, 0x85, u"");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 0x80, u"Cancel");
  // DWORD-aligned copy, as templates are read in place.
  std::vector<DWORD> aligned((t.bytes().size() + 3) / 4);
  memcpy(aligned.data(), t.bytes().data(), t.bytes().size());
  HINSTANCE inst = c.ofn->hInstance ? c.ofn->hInstance : plat::resources::ModuleHandle();
  INT_PTR r = DialogBoxIndirectParamW(inst, reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), c.ofn->hwndOwner,
                                      ChooserProc, reinterpret_cast<LPARAM>(&c));
  // A dialog that could not be created returns -1 and so looks cancelled to the caller.
  return r == IDOK && !c.result.empty();
}

void StartPlace(Chooser& c, const std::u16string& proposed) {
  std::u16string initial = c.ofn->lpstrInitialDir ? std::u16string(c.ofn->lpstrInitialDir) : std::u16string();
  // The caller's initial folder counts only if it exists; the home folder stands in for it
  // otherwise.
  std::u16string fallback = (!initial.empty() && KindOf(initial) == Kind::Dir) ? initial : plat::paths::HomeDevicePath();
  if (proposed.empty()) {
    c.folder = fallback;
    return;
  }
  // A bare name says nothing about the place, so it goes into the field and the fallback folder is
  // shown.
  if (proposed.find(u'\\') == std::u16string::npos) {
    c.folder = fallback;
    c.startName = proposed;
    return;
  }
  std::u16string full = Resolve(u"\\", proposed);
  if (KindOf(full) == Kind::Dir) {
    c.folder = full;
    return;
  }
  c.startName = NameOf(full);
  c.folder = FolderOf(full);
  // Only the folder is replaced when it does not exist; the proposed name is kept.
  if (KindOf(c.folder) != Kind::Dir) c.folder = fallback;
}

BOOL Run(LPOPENFILENAMEW ofn, bool save) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  plat::dialogs::FileDialogRecord record;
  record.save = save;
  record.owner = ofn->hwndOwner;
  record.filters = DecodeFilters(ofn->lpstrFilter);
  record.defExt = ofn->lpstrDefExt ? std::u16string(ofn->lpstrDefExt) : std::u16string();
  record.proposedPath = ProposedPath(*ofn);
  record.maxFile = ofn->nMaxFile;

  bool accepted = false;
  std::u16string chosen;
  auto hook = plat::dialogs::CurrentHooks().fileDialog;
  // A hook that returns false declines, and the chooser appears as usual. One that returns true
  // has answered, and accepted then tells a chosen path from a cancel.
  if (hook && hook(record, accepted, chosen)) {
    if (!accepted) return FALSE;
    if (save) chosen = ApplyDefExt(chosen, record.defExt);
    return StoreResult(*ofn, chosen) ? TRUE : FALSE;
  }

  Chooser c;
  c.ofn = ofn;
  c.save = save;
  c.filters = record.filters;
  c.defExt = record.defExt;
  c.title = ofn->lpstrTitle ? std::u16string(ofn->lpstrTitle) : std::u16string(save ? u"Save As" : u"Open");
  // An index of 2 selects the second filter, position 1. Zero or an index past the end leaves the
  // first one selected.
  if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= c.filters.size()) c.filter = static_cast<int>(ofn->nFilterIndex - 1);
  StartPlace(c, record.proposedPath);
  if (!RunChooser(c)) return FALSE;
  if (!StoreResult(*ofn, c.result)) return FALSE;
  // Written back only after the path was stored, so a cancelled or failed call leaves the caller's
  // index as it was.
  if (!c.filters.empty()) ofn->nFilterIndex = static_cast<DWORD>(c.filter + 1);
  return TRUE;
}

}  // namespace
}  // namespace plat::filedialog

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return plat::filedialog::Run(lpofn, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return plat::filedialog::Run(lpofn, true); }
