// Loads the procedure module with dlopen, hands it the host's vector and
// finds the procedure's main routine through the image information. The
// module stays loaded until the process ends.
#pragma once

#include <string>

#include "host/host.h"
#include "module_records.h"

namespace rt {

class LoadedModule {
 public:
  // Throws std::runtime_error with a readable reason when the library cannot
  // be loaded or its records are not what the host expects.
  LoadedModule(Host& host, const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  ProcedureEntryFn procedure() const { return procedure_; }
  VersionRecord version() const;

 private:
  void* library_ = nullptr;
  VersionQueryFn version_query_ = nullptr;
  ProcedureEntryFn procedure_ = nullptr;
};

// Checks an image-information block and returns the entry of the descriptor
// named `module_name`, or throws std::runtime_error.
ProcedureEntryFn find_procedure_entry(const ImageInformation* image, const char* module_name);

}  // namespace rt
