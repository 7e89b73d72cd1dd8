// Shared helpers for tests.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

// A private folder for this test process (home, registry and station live in it).
const std::string& TestRoot();

// All the bytes of a host file; empty when it cannot be read.
inline std::string FileContents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Makes the host file hold exactly these bytes.
inline void PutFileContents(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}
