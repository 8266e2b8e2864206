#include "host/module_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace rt {

ProcedureEntryFn find_procedure_entry(const ImageInformation* image, const char* module_name) {
  if (image == nullptr) throw std::runtime_error("the module returned no image information");
  if (std::strncmp(image->key, kImageInformationKey, sizeof image->key) != 0 ||
      image->tag != kImageInformationTag)
    throw std::runtime_error("the module's image information is not valid");
  for (const ModuleDescriptor* const* d = image->descriptors; d != nullptr && *d != nullptr; ++d) {
    if (std::strncmp((*d)->name, module_name, sizeof (*d)->name) == 0) {
      if ((*d)->procedure == nullptr) break;
      return (*d)->procedure;
    }
  }
  throw std::runtime_error(std::string("the module has no procedure named ") + module_name);
}

LoadedModule::LoadedModule(Host& host, const std::string& path) {
  // The module and the libraries it brings stay mapped until the process
  // ends: unloading them one by one at the end of a run costs more than
  // the exit, which unmaps everything at once. Their finalisers still run
  // when the process exits, and the module keeps no objects that need one.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library_ == nullptr) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
  auto zav_main = reinterpret_cast<ZavMainFn>(dlsym(library_, kEntryName));
  version_query_ = reinterpret_cast<VersionQueryFn>(dlsym(library_, kVersionEntryName));
  if (zav_main == nullptr || version_query_ == nullptr) {
    dlclose(library_);
    throw std::runtime_error("the module does not export zav_main and kqvercn1");
  }
  procedure_ = find_procedure_entry(host.attach_module(zav_main, library_), "qaxtolma");
}

LoadedModule::~LoadedModule() {
  if (library_ != nullptr) dlclose(library_);
}

VersionRecord LoadedModule::version() const {
  VersionRecord record{};
  version_query_(&record);
  return record;
}

}  // namespace rt
