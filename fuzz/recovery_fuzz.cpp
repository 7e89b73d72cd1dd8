// The recovery copy reader on any bytes a copy file may hold (damaged, cut short, planted): a
// copy that reads is exactly what writing it back gives (short of a file identity it could not
// trust, which it drops), and the file reader agrees with the bytes. Every input also goes through the name reader.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/copy_file.h"

namespace rc = plat::recovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto copy = rc::Decode(bytes);
  if (copy) {
    if (copy->header.path.size() > rc::kMaxPathUnits) __builtin_trap();
    uint32_t idBytes = uint8_t(bytes[52]) | uint8_t(bytes[53]) << 8 | uint8_t(bytes[54]) << 16 | uint32_t(uint8_t(bytes[55])) << 24;
    if (idBytes > rc::kMaxIdentityBytes) __builtin_trap();
    std::string again = rc::Encode(copy->header, copy->text);
    if (idBytes == 0 || copy->header.disk) {
      if (again != bytes) __builtin_trap();
    } else {
      auto back = rc::Decode(again);
      if (!back || back->header.disk || back->header.path != copy->header.path || back->text != copy->text)
        __builtin_trap();
    }
  }
  if (auto name = rc::ParseName(bytes.substr(0, 100))) {
    if (!name->free && (name->pid <= 0 || name->holderBoot8.size() != 8)) __builtin_trap();
  }

  // The same bytes as a file of the folder: read the same, and left as they were.
  static const std::string path = [] {
    char tmpl[] = "/tmp/recovery-fuzz-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    return dir + "/free-0.qrc";
  }();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool written = write(fd, data, size) == ssize_t(size);
  close(fd);
  if (!written) return 0;
  auto fromFile = rc::ReadCopyFile(path);
  if (fromFile.has_value() != copy.has_value()) __builtin_trap();
  if (fromFile && fromFile->text != copy->text) __builtin_trap();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || size_t(st.st_size) != size) __builtin_trap();
  return 0;
}
