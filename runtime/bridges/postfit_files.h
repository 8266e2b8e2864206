// The files of the STORE and CODE statements. Each BY group's part is kept
// as text while the step runs; when the step ends having gone through, each
// file is written beside its target and renamed over it only when whole
// (replacing_file.h). A file that cannot be written is an error of the
// step (completion code 1020) naming it and the system's reason, and the
// earlier file stays.
//
// STORE's name is a data-set name: its library's folder receives
// NAME.tolmafit (fit_store_file.h). CODE's FILE= is a file name within the
// WORK library's folder (no folders, no ".."); without FILE= the code is
// printed as the table "Code".
#pragma once

#include <string>

#include "bridges/bridge_memory.h"
#include "bridges/postfit_statements.h"

namespace rt {

inline constexpr char kFitStoreExtension[] = ".tolmafit";

// The step's text of one STORE or CODE statement.
struct PostfitFile {
  PostfitFile(const PostfitStatement* statement, HostPool* pool)
      : statement(statement), text(PoolAllocator<char>(pool)) {}
  const PostfitStatement* statement;
  PostfitString text;
};

// Writes every file whose statement produced text; nothing when `keep` is
// false (the step did not go through).
void write_postfit_files(PoolVector<PostfitFile>& files, bool keep);

}  // namespace rt
