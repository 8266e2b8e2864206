/*
 * Composes the text that keeps a data set's label and type, and reads it back. Reading looks at
 * the path without following links, opens it as a regular file of bounded size, reads it whole and
 * gives it to a line parser; the first step that objects supplies the warning, and the result is
 * then empty. The writing side only builds the text and touches no file, so an empty text tells
 * the caller that there is nothing to keep.
 */
#include "data/data_set_attributes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/regular_file.h"
#include "variable_entry.h"

namespace rt {
namespace {

constexpr char kSuffix[] = ".attributes";
constexpr char kLabelKey[] = "label=";
constexpr char kTypeKey[] = "type=";
constexpr size_t kTypeLength = 8;
// Room for both lines with their longest values, and to spare.
constexpr uint64_t kLargestFile = 4096;

// The value after `key` when `line` starts with it.
bool value_of(const std::string& line, const char* key, std::string* value) {
  const size_t n = std::strlen(key);
  if (line.compare(0, n, key) != 0) return false;
  *value = line.substr(n);
  return true;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The attributes in `text`, or the reason they cannot be read.
std::string parse(const std::string& text, DataSetAttributes* out) {
  // The two keys may come in either order or be missing. The flags are needed because a bare
  // "label=" leaves the field empty, which alone could not show that the key was there.
  bool label_seen = false, type_seen = false;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(number) + " ";
    std::string value;
    if (value_of(line, kLabelKey, &value)) {
      if (label_seen) return where + "gives the label a second time";
      // The label is measured with its trailing blanks, the type below without them: "type=EST"
      // followed by ten blanks passes.
      if (value.size() > static_cast<size_t>(kMaxLabelLength))
        return where + "gives a label longer than " + std::to_string(kMaxLabelLength) + " characters";
      out->label = trimmed(value);
      label_seen = true;
    } else if (value_of(line, kTypeKey, &value)) {
      if (type_seen) return where + "gives the type a second time";
      if (trimmed(value).size() > kTypeLength)
        return where + "gives a type longer than " + std::to_string(kTypeLength) + " characters";
      out->type = trimmed(value);
      type_seen = true;
    } else {
      return where + "is neither label=TEXT nor type=TEXT";
    }
  }
  return {};
}

}  // namespace

std::string attributes_path(const std::string& data_path) { return data_path + kSuffix; }

DataSetAttributes read_data_set_attributes(const std::string& data_path, std::string* warning) {
  const std::string path = attributes_path(data_path);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  // Having no file is the ordinary state of a data set without attributes, so it gives no warning.
  if (!std::filesystem::exists(status)) return {};
  const auto ignored = [&](const std::string& why) {
    *warning = "its attributes file " + path + " cannot be read (" + why +
               "); the data set is read without a label or type";
    return DataSetAttributes{};
  };
  // A link could lead out of the library's folder: only a file is read.
  if (std::filesystem::is_symlink(status)) return ignored("it is a link, not a regular file");
  const OpenedFile file =
      open_regular_file(path, kLargestFile, "it is larger than " + std::to_string(kLargestFile) + " bytes");
  if (!file.error.empty()) return ignored(file.error);
  std::string text(static_cast<size_t>(file.size), '\0');
  size_t got = 0;
  int read_error = 0;
  // A read may bring fewer bytes than asked or be interrupted, hence the loop. A zero means that
  // the file ended before its size at opening, and the text is then cut to what came.
  while (got < text.size()) {
    const ssize_t n = ::read(file.descriptor, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Kept at once, because the close below may change errno.
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(file.descriptor);
  if (read_error != 0) return ignored(std::strerror(read_error));
  text.resize(got);
  DataSetAttributes attributes;
  const std::string why = parse(text, &attributes);
  // A label taken before a bad line is dropped too: the result is built anew, not from the
  // half-filled one.
  if (!why.empty()) return ignored(why);
  return attributes;
}

std::string attributes_text(const DataSetAttributes& attributes) {
  std::string text;
  if (!attributes.label.empty()) {
    std::string label = attributes.label.substr(0, static_cast<size_t>(kMaxLabelLength));
    // The parser works line by line, so a break inside the label would turn its rest into a line
    // of its own and spoil the whole file.
    std::replace(label.begin(), label.end(), '\n', ' ');
    std::replace(label.begin(), label.end(), '\r', ' ');
    text += kLabelKey + label + "\n";
  }
  if (!attributes.type.empty()) text += kTypeKey + attributes.type.substr(0, kTypeLength) + "\n";
  return text;
}

}  // namespace rt
