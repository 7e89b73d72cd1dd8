// The file dialogs' rules, kept free of windows so they can be tested alone.
#include "dialogs/filedialog_logic.h"

#include "kernel/strings.h"

namespace plat::filedialog {

using plat::kernel::FoldCase;
using plat::kernel::SameNoCase;

// Plain string functions with no shared state, so they can be called in any order. A filter block
// becomes pairs here; MatchesPattern then cuts one pattern list at its semicolons and gives the
// pieces to MatchOne, which turns to Wild just for wildcards. Paths are built by Join, cleaned by
// Resolve and taken apart by NameOf and FolderOf. ProposedPath reads the caller's buffer and
// StoreResult writes it, both bound by nMaxFile.
FilterPairs DecodeFilters(LPCWSTR filter) {
  FilterPairs out;
  if (!filter) return out;
  const char16_t* p = filter;
  // For "Text\0*.txt\0\0" the first step moves 5 units to the pattern, the second 6 units to the
  // closing null, which ends the loop.
  while (*p) {
    std::u16string text(p);
    p += text.size() + 1;
    if (!*p) break;
    std::u16string pattern(p);
    p += pattern.size() + 1;
    out.emplace_back(std::move(text), std::move(pattern));
  }
  return out;
}

namespace {

// Just the last '*' is remembered: on a mismatch it swallows one more unit of the name and the
// rest of the pattern starts over. "a.tar.gz" against "*.gz" first tries ".tar", fails at 't', and
// succeeds once the star covers "a.tar".
bool Wild(const char16_t* n, const char16_t* ne, const char16_t* p, const char16_t* pe) {
  // Iterative glob with backtracking on the last '*'.
  const char16_t *starP = nullptr, *starN = nullptr;
  while (n < ne) {
    if (p < pe && (*p == u'?' || FoldCase(*p) == FoldCase(*n))) {
      ++n;
      ++p;
    } else if (p < pe && *p == u'*') {
      starP = ++p;
      starN = n;
    } else if (starP) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pe && *p == u'*') ++p;
  return p == pe;
}

bool MatchOne(const std::u16string& name, std::u16string pat) {
  while (!pat.empty() && pat.front() == u' ') pat.erase(pat.begin());
  while (!pat.empty() && pat.back() == u' ') pat.pop_back();
  if (pat.empty()) return false;
  // "*.*" takes every name, "readme" too; Wild would insist on a dot.
  if (pat == u"*.*" || pat == u"*") return true;
  if (pat.find_first_of(u"*?") != std::u16string::npos)
    return Wild(name.data(), name.data() + name.size(), pat.data(), pat.data() + pat.size());
  if (pat.front() == u'.') {
    if (name.size() < pat.size()) return false;
    return SameNoCase(std::u16string_view(name).substr(name.size() - pat.size()), pat);
  }
  return SameNoCase(name, pat);
}

}  // namespace

bool MatchesPattern(const std::u16string& name, const std::u16string& patterns) {
  size_t start = 0;
  // The <= lets an empty list run once; its empty piece is refused by MatchOne, so it matches
  // nothing.
  while (start <= patterns.size()) {
    size_t semi = patterns.find(u';', start);
    if (semi == std::u16string::npos) semi = patterns.size();
    if (MatchOne(name, patterns.substr(start, semi - start))) return true;
    start = semi + 1;
  }
  return false;
}

std::u16string NameOf(const std::u16string& path) {
  size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
  size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return u"";
  if (slash == 0) return u"\\";
  return path.substr(0, slash);
}

// Trailing separators go first, or "\a\b\" would yield "\a\b" instead of "\a".
std::u16string ParentOf(const std::u16string& folder) {
  std::u16string f = folder;
  while (f.size() > 1 && f.back() == u'\\') f.pop_back();
  if (f.empty() || f == u"\\") return u"\\";
  return FolderOf(f);
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return u"\\" + name;
  if (folder.back() == u'\\') return folder + name;
  return folder + u"\\" + name;
}

std::u16string Resolve(const std::u16string& folder, const std::u16string& typed) {
  std::u16string whole = (!typed.empty() && typed.front() == u'\\') ? typed : Join(folder, typed);
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t slash = whole.find(u'\\', start);
    if (slash == std::u16string::npos) slash = whole.size();
    std::u16string part = whole.substr(start, slash - start);
    // ".." at the root is dropped, so a path never climbs above it: "..\pics\a.txt" typed in
    // "\docs" gives "\pics\a.txt".
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  std::u16string out;
  for (const auto& p : parts) out += u"\\" + p;
  return out.empty() ? u"\\" : out;
}

std::u16string ApplyDefExt(const std::u16string& path, const std::u16string& defExt) {
  if (defExt.empty() || path.empty()) return path;
  std::u16string name = NameOf(path);
  if (name.empty() || name.find(u'.') != std::u16string::npos) return path;
  return path + u"." + defExt;
}

// '\' passes, so a whole path may be typed.
bool IsValidTypedName(const std::u16string& typed) {
  if (typed.empty()) return false;
  for (char16_t c : typed)
    if (c < 0x20 || c == u'/' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|' ||
        c == u':')
      return false;
  return true;
}

std::u16string ProposedPath(const OPENFILENAMEW& ofn) {
  std::u16string out;
  if (!ofn.lpstrFile) return out;
  for (DWORD i = 0; i < ofn.nMaxFile && ofn.lpstrFile[i]; ++i) out.push_back(ofn.lpstrFile[i]);
  return out;
}

bool StoreResult(OPENFILENAMEW& ofn, const std::u16string& path) {
  // The refusals come before the first write; the extra unit is the terminator.
  if (!ofn.lpstrFile || path.empty() || path.size() + 1 > ofn.nMaxFile) return false;
  std::copy(path.begin(), path.end(), ofn.lpstrFile);
  ofn.lpstrFile[path.size()] = 0;
  size_t slash = path.rfind(u'\\');
  size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  ofn.nFileOffset = static_cast<WORD>(nameAt);
  // For "\docs\a.txt" the offsets are 6 and 8. A dot in a folder name does not count, and without
  // an extension the offset is that of the terminator.
  size_t dot = path.rfind(u'.');
  ofn.nFileExtension = static_cast<WORD>((dot != std::u16string::npos && dot >= nameAt) ? dot + 1 : path.size());
  if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
    std::u16string name = path.substr(nameAt);
    // A title that does not fit is left unwritten, and the call still succeeds.
    if (name.size() + 1 <= ofn.nMaxFileTitle) {
      std::copy(name.begin(), name.end(), ofn.lpstrFileTitle);
      ofn.lpstrFileTitle[name.size()] = 0;
    }
  }
  return true;
}

}  // namespace plat::filedialog
