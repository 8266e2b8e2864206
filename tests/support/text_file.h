// A whole file as text, the way the tests read their inputs and the files
// a step wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The file's bytes (empty when it cannot be read).
inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
