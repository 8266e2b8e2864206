#include "support/module_host.h"

#include <cstdlib>

#include "module_records.h"

extern "C" const ImageInformation* zav_main(HostVector* vector, void* data);

ModuleHostTest::ModuleHostTest() {
  rt::set_log_capture(&log_, false);
  host_.attach_module(&zav_main, nullptr);
}

ModuleHostTest::~ModuleHostTest() { rt::set_log_capture(nullptr, true); }

std::string test_data_path(const std::string& file) {
  const char* dir = std::getenv("TOLMA_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/" + file;
}
