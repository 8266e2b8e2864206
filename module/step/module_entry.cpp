// The module's two exported entries.
#include <cstring>

#include "host/fp_exception_report.h"
#include "host/module_globals.h"
#include "numeric/blas_library.h"
#include "step/static_records.h"

extern "C" {

// Called once at load time with the host's service vector: keeps it, the
// host's data pointer, the capability word and the kernel services for the
// module's life, sends the numeric library's floating-point reports to the
// host's hook, starts loading the BLAS on a host thread, and returns the
// image information. The module has no working road under a vector whose
// mode word is not zero: it keeps nothing of such a vector and returns no
// image information, so the host finds no procedure to run. A BLAS that
// cannot be loaded is told by the first step, before any output
// (require_blas_library).
__attribute__((visibility("default"))) const ImageInformation* zav_main(HostVector* vector,
                                                                         void* data) {
  if (vector == nullptr || vector->mode != 0) return nullptr;
  ModuleGlobals& g = module_globals();
  g.host_vector = vector;
  g.module_data = data;
  cache_host_word();
  g.kernel_services = vector->kernel_services;
  report_fp_exceptions_to_host();
  start_blas_load(g.kernel_services);
  return image_information();
}

// Copies the 26 slots of the version record into the caller's buffer.
__attribute__((visibility("default"))) int32_t kqvercn1(VersionRecord* buffer) {
  const VersionRecord record = version_record();
  std::memcpy(buffer, &record, sizeof record);
  return 0;
}

}  // extern "C"
