// Device paths and host paths: '\' <-> '/', a leading '\' is the host root.
#include "kernel/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kernel/utf.h"

namespace plat::paths {
namespace {

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Drops "." segments and repeated separators; ".." stays (a symbolic link may sit before it).
std::string Tidy(const std::string& abs) {
  std::string out;
  out.reserve(abs.size());
  size_t i = 0;
  while (i < abs.size()) {
    size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string seg = abs.substr(i, j - i);
    if (!seg.empty() && seg != ".") {
      out += '/';
      out += seg;
    }
    i = j + 1;
  }
  if (out.empty()) out = "/";
  if (abs.size() > 1 && abs.back() == '/' && out.back() != '/') out += '/';
  return out;
}

}  // namespace

std::string MakeAbsolute(const std::string& hostPath) {
  if (!hostPath.empty() && hostPath[0] == '/') return Tidy(hostPath);
  std::string cwd = CurrentFolder();
  if (hostPath.empty()) return Tidy(cwd);
  return Tidy(cwd + "/" + hostPath);
}

std::string ToHost(const std::u16string& devicePath) {
  std::u16string p = devicePath;
  for (size_t i = 0; i < p.size(); ++i) {
    char16_t& c = p[i];
    if (c == u'\\') c = u'/';
    // A name no device path can carry (unless it is the second half of a pair).
    if (c == kUncarriedBackslash && (i == 0 || p[i - 1] < 0xD800 || p[i - 1] > 0xDBFF)) return {};
  }
  std::string host = utf::PathToUtf8(p);
  if (host.empty()) return host;
  return MakeAbsolute(host);
}

std::u16string ToDevice(const std::string& hostPath) {
  std::u16string d = utf::PathToUtf16(MakeAbsolute(hostPath));
  for (auto& c : d) {
    if (c == u'\\') c = kUncarriedBackslash;
    else if (c == u'/') c = u'\\';
  }
  return d;
}

std::u16string HomeDevicePath() {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(getuid())) h = pw->pw_dir ? pw->pw_dir : "";
  }
  if (h.empty()) h = "/";
  return ToDevice(h);
}

}  // namespace plat::paths
