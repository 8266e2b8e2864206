/*
 * Writes the text gathered for each STORE and CODE statement to its file. write_postfit_files
 * chooses the path by the statement's kind and passes the text to write_file, which opens, writes
 * and commits a ReplacingFile. An empty path means that the name was refused and already reported.
 * A refused name or a failed write raises kCodeFileFailure, and the loop still goes on to the next
 * file.
 */
#include "bridges/postfit_files.h"

#include "bridges/fit_store_file.h"
#include "bridges/postfit_messages.h"
#include "data/data_set_store.h"
#include "host/host.h"
#include "data/replacing_file.h"

namespace rt {
namespace {

// The path of a STORE name, or empty after a message.
std::string store_path(const PostfitString& name) {
  const DataSetLocation where = current_host().data_sets().library().locate_output(std::string(name));
  const std::string csv = ".csv";
  // The length test keeps the subtraction below from wrapping around.
  if (!where.error.empty() || where.path.size() < csv.size()) {
    write_postfit_message(kPostfitFileNameRefused, "STORE", std::string(name).c_str());
    return {};
  }
  // A data set at lib/fit.csv gives the store lib/fit.tolmafit.
  return where.path.substr(0, where.path.size() - csv.size()) + kFitStoreExtension;
}

// A CODE file: a plain file name in the WORK library's folder.
std::string code_path(const PostfitString& name) {
  const bool plain = !name.empty() && name.find('/') == PostfitString::npos && name != "." && name != "..";
  if (!plain) {
    write_postfit_message(kPostfitFileNameRefused, "CODE", std::string(name).c_str());
    return {};
  }
  return current_host().data_sets().library().work_folder() + "/" + std::string(name);
}

void write_file(const std::string& path, const std::string& text, bool store) {
  ReplacingFile file(path);
  std::string why = file.open();
  // Each stage runs only while `why` is empty, so the first failure's reason is the one reported.
  if (why.empty()) why = file.write(text);
  if (why.empty()) why = file.commit();
  if (why.empty()) {
    write_postfit_message(store ? kPostfitStoreWritten : kPostfitCodeWritten, path.c_str());
    return;
  }
  write_postfit_message(kPostfitFileFailed, store ? "fit store" : "scoring code file", path.c_str(), why.c_str());
  current_host().step().raise_code(kCodeFileFailure);
}

}  // namespace

void write_postfit_files(PoolVector<PostfitFile>& files, bool keep) {
  for (PostfitFile& f : files) {
    if (!keep || f.text.empty()) continue;
    const bool store = f.statement->kind == PostfitKind::kStore;
    const std::string path = store ? store_path(f.statement->name) : code_path(f.statement->name);
    if (path.empty()) {
      current_host().step().raise_code(kCodeFileFailure);
      continue;
    }
    // A store is wrapped together with its label; code is written as it stands.
    write_file(path, store ? fit_store_text(std::string(f.statement->label), std::string(f.text)) : std::string(f.text),
               store);
  }
}

}  // namespace rt
