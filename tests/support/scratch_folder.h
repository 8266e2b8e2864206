// A folder of its own for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/text_file.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the X's in place, hence the mutable string; path_ stays empty when it
    // fails.
    std::string pattern = (std::filesystem::temp_directory_path() / "tolma-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScratchFolder() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, while the other object might still use it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so a later read sees all the text.
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return read_text_file(file(name)); }

 private:
  std::string path_;
};
