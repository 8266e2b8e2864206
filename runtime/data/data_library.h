// Data-set names and the folders they live in. A one-level name ("lung")
// belongs to the WORK library, a two-level name ("mylib.lung") to the library
// of that name; each library is a folder and a data set is the CSV file
// MEMBER.csv in it, its name matched ignoring case (two files whose names
// differ only in case are refused, naming both). A name never reaches outside its library's folder: both
// parts must be plain names (letters, digits, underscores), and the file's
// real path, links resolved, must lie inside the folder.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace rt {

struct DataSetLocation {
  std::string library;  // upper case: "WORK", "MYLIB"
  std::string member;   // as written
  std::string path;     // the CSV file
  std::string error;    // empty when the name resolved
  std::string full_name() const { return library + "." + member; }
};

class DataLibrary {
 public:
  // The folder of the WORK library (the program's folder by default).
  void set_work_folder(const std::string& folder) { work_folder_ = folder; }
  const std::string& work_folder() const { return work_folder_; }

  // Adds a library from "NAME=DIR"; returns the reason when it cannot.
  std::string add_library(std::string_view spec);

  // Resolves a data-set name to an existing file (for reading) or to the
  // file that writing will create or replace.
  DataSetLocation locate_input(std::string_view name) const;
  DataSetLocation locate_output(std::string_view name) const;

 private:
  DataSetLocation locate(std::string_view name, bool for_output) const;

  std::string work_folder_ = ".";
  std::map<std::string, std::string> folders_;  // upper-case name -> folder
};

}  // namespace rt
