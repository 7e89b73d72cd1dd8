// The pure rules of the open and save dialogs: the filter list, pattern matching, device-path
// arithmetic and how a chosen path is handed back in OPENFILENAMEW.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <utility>
#include <vector>

namespace plat::filedialog {

using FilterPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// "text\0pattern\0...\0\0" into pairs, in order; a text without a pattern ends the list.
FilterPairs DecodeFilters(LPCWSTR filter);

// One pattern list ("*.txt;*.log"): wildcards * and ?, a bare ".ext" as a literal suffix,
// anything else as an exact name; case does not matter.
bool MatchesPattern(const std::u16string& name, const std::u16string& patterns);

// Device paths: '\' separated, "\" alone is the root.
std::u16string NameOf(const std::u16string& path);      // after the last '\'
std::u16string FolderOf(const std::u16string& path);    // before it ("\" for a root file)
std::u16string ParentOf(const std::u16string& folder);  // "\" stays "\"
std::u16string Join(const std::u16string& folder, const std::u16string& name);
// Resolves "." and "..", doubled separators and a relative name against folder.
std::u16string Resolve(const std::u16string& folder, const std::u16string& typed);

// Adds "." + defExt when the file name has no extension (and defExt is given).
std::u16string ApplyDefExt(const std::u16string& path, const std::u16string& defExt);
// A name typed in the field that cannot name a file here (wildcards, reserved characters).
bool IsValidTypedName(const std::u16string& typed);

// The proposed path: lpstrFile up to its terminator, never past nMaxFile units.
std::u16string ProposedPath(const OPENFILENAMEW& ofn);
// Writes path + terminator into lpstrFile when it fits in nMaxFile units (and sets
// nFileOffset / nFileExtension); false, with the buffer untouched, when it does not.
bool StoreResult(OPENFILENAMEW& ofn, const std::u16string& path);

}  // namespace plat::filedialog
