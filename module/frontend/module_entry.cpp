// The module's two exported entries.
#include <cstring>

#include "frontend/static_records.h"
#include "host/module_globals.h"

extern "C" {

// Called once at load time with the host's service vector: keeps it, the
// host's data pointer, the capability word and the kernel services for the
// module's life, and returns the image information.
__attribute__((visibility("default"))) const ImageInformation* zav_main(HostVector* vector,
                                                                         void* data) {
  ModuleGlobals& g = module_globals();
  g.host_vector = vector;
  g.module_data = data;
  cache_host_word();
  g.kernel_services = vector->kernel_services;
  return image_information();
}

// Copies the 26 slots of the version record into the caller's buffer.
__attribute__((visibility("default"))) int32_t kqvercn1(VersionRecord* buffer) {
  const VersionRecord record = version_record();
  std::memcpy(buffer, &record, sizeof record);
  return 0;
}

}  // extern "C"
