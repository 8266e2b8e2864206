/*
 * Turns a data-set name into the path of a CSV file, or into an error text. Libraries are
 * registered first as upper-case names mapped to folders; a lookup then splits the name, checks
 * both parts, finds the folder, matches the file ignoring case and examines links. The order
 * matters: the parts are checked before a path is built from them. Failures come back as text in
 * the result, whose path may already be filled in, so callers test the error first.
 */
#include "data/data_library.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/variable_names.h"

namespace fs = std::filesystem;

namespace rt {
namespace {

// True when `inner` (canonical) is `folder` (canonical) or lies below it.
bool lies_within(const fs::path& inner, const fs::path& folder) {
  // Whole path components are compared, not characters: /data/lib2 shares a text prefix with
  // /data/lib, yet fails at lib2 against lib.
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i)
    if (i == inner.end() || *i != *f) return false;
  return true;
}

// The file of `member` in `folder`: the entry whose name is MEMBER.csv
// ignoring case, or MEMBER.csv as written when there is none. Names that
// differ only in case name one data set, so two such entries are refused
// (`*ambiguity` names both) rather than one of them read or replaced.
fs::path member_file(const fs::path& folder, const std::string& member, std::string* ambiguity) {
  const std::string wanted = member + ".csv";
  std::vector<std::string> matches;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (names_equal(entry.path().filename().string(), wanted)) matches.push_back(entry.path().filename().string());
  if (matches.size() > 1) {
    // Directory order is unspecified; sorting keeps the message the same from run to run.
    std::sort(matches.begin(), matches.end());
    *ambiguity = "matches both " + matches[0] + " and " + matches[1] + " in the folder " + folder.string() +
                 ", whose names differ only in case";
  }
  return folder / (matches.empty() ? wanted : matches[0]);
}

}  // namespace

std::string DataLibrary::add_library(std::string_view spec) {
  // The split is at the first equals sign, so a folder may itself contain one.
  const size_t eq = spec.find('=');
  if (eq == std::string_view::npos) return "a library is given as NAME=DIR";
  const std::string name = upper_case(std::string(spec.substr(0, eq)));
  const std::string folder(spec.substr(eq + 1));
  const std::string why = check_data_set_name_part(name);
  if (!why.empty()) return "the library name " + name + " " + why;
  if (name.size() > 8) return "the library name " + name + " is longer than 8 characters";
  if (name == "WORK") return "the WORK library is set with --work";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "the folder " + folder + " of library " + name + " does not exist";
  // Adding a name again replaces its folder. The key must be upper case, since lookups fold the
  // name they are given.
  folders_[name] = folder;
  return {};
}

DataSetLocation DataLibrary::locate_input(std::string_view name) const { return locate(name, false); }
DataSetLocation DataLibrary::locate_output(std::string_view name) const { return locate(name, true); }

DataSetLocation DataLibrary::locate(std::string_view name, bool for_output) const {
  DataSetLocation out;
  // With "mylib.lung" the library is MYLIB and the member lung; "lung" alone gives WORK and lung.
  // Only the first dot splits, so any later one stays in the member and goes through its check.
  const size_t dot = name.find('.');
  out.library = dot == std::string_view::npos ? "WORK" : upper_case(std::string(name.substr(0, dot)));
  out.member = std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
  auto fail = [&](const std::string& why) {
    out.error = "data set " + std::string(name.substr(0, 80)) + " " + why;
    return out;
  };
  std::string why = check_data_set_name_part(out.library);
  if (!why.empty()) return fail("has a library name that " + why);
  why = check_data_set_name_part(out.member);
  if (!why.empty()) return fail("has a member name that " + why);

  std::string folder_text = work_folder_;
  if (out.library != "WORK") {
    auto it = folders_.find(out.library);
    if (it == folders_.end()) return fail("names the library " + out.library + ", which is not assigned");
    folder_text = it->second;
  }
  std::error_code ec;
  // Links in the folder's own path are resolved here, because the containment test below compares
  // it with a resolved target.
  const fs::path folder = fs::canonical(folder_text, ec);
  if (ec || !fs::is_directory(folder, ec))
    return fail("lies in the folder " + folder_text + ", which does not exist");
  std::string ambiguity;
  const fs::path file = member_file(folder, out.member, &ambiguity);
  if (!ambiguity.empty()) return fail(ambiguity);
  out.path = file.string();

  // The link itself is looked at, not its target, so a dangling link counts as existing and is
  // refused below, for output too.
  const bool exists = fs::exists(fs::symlink_status(file, ec));
  if (!for_output && !exists) return fail("does not exist (no file " + file.string() + ")");
  if (exists && fs::is_symlink(fs::symlink_status(file, ec))) {
    // A link is followed only when its target stays inside the folder.
    const fs::path target = fs::canonical(file, ec);
    if (ec) return fail("is a link whose target does not exist");
    if (!lies_within(target, folder)) return fail("is a link that leads out of its library's folder");
  }
  if (!for_output && !fs::is_regular_file(file, ec)) return fail("is not a regular file");
  return out;
}

}  // namespace rt
