#pragma once

// A file's bytes as a string, as the tests read back what the code under test wrote.

#include <fstream>
#include <iterator>
#include <string>

// The whole of the file at `path`; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
