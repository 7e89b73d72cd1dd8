// Device paths ('\' separated, a leading '\' is the host root) and host paths.
#pragma once
#include <string>

namespace plat::paths {

// A '\' inside a host name cannot be told from a separator in the device form. ToDevice writes
// it as this unit (a lone low surrogate that no decoded name holds) and ToHost refuses every path
// that has it, so such a name never reaches another file.
inline constexpr char16_t kUncarriedBackslash = u'\xDC5C';

std::string ToHost(const std::u16string& devicePath);      // UTF-8 host path; empty when refused
std::u16string ToDevice(const std::string& hostPath);      // absolute host path -> device form
std::string MakeAbsolute(const std::string& hostPath);     // against the current folder
std::u16string HomeDevicePath();                           // the user's home folder, device form

}  // namespace plat::paths
