// Host files for tests, on std::filesystem: reading and writing whole files, listing a folder,
// fresh and temporary folders, and removing a tree whatever its permissions.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// All the bytes of a host file; empty when it cannot be read.
inline std::string FileContents(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Makes the host file hold exactly these bytes; false when it cannot be written.
inline bool PutFileContents(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The names in a host folder ("." and ".." never), in byte order; empty when it cannot be read.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a tree, folders without write or search permission included; false when something
// stays.
inline bool RemoveTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return true;
  if (fs::is_directory(fs::symlink_status(root, ec))) {
    chmod(root.c_str(), 0700);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(root, ec);
  return !ec && !fs::exists(fs::symlink_status(root, ec));
}

// An empty folder at path (and the folders above it), whatever was there before.
inline std::string FreshFolder(const std::filesystem::path& path) {
  RemoveTree(path);
  std::filesystem::create_directories(path);
  return path.string();
}

// A private folder (0700) under /tmp, removed with all it holds when the object goes, unless
// QUILLET_KEEP_TEST_ROOT asks to keep it for a look.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "quillet-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (const char* made = mkdtemp(tmpl.data())) path_ = made;
  }
  ~TempFolder() {
    if (!path_.empty() && !std::getenv("QUILLET_KEEP_TEST_ROOT")) RemoveTree(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
