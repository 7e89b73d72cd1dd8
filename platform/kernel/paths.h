// Device paths ('\' separated, a leading '\' is the host root) and host paths.
#pragma once
#include <string>

namespace plat::paths {

std::string ToHost(const std::u16string& devicePath);      // UTF-8 host path
std::u16string ToDevice(const std::string& hostPath);      // absolute host path -> device form
std::string MakeAbsolute(const std::string& hostPath);     // against the current folder
std::u16string HomeDevicePath();                           // the user's home folder, device form

}  // namespace plat::paths
