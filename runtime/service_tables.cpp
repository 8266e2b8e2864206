#include "service_tables.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "log.h"
#include "status_texts.h"

namespace rt {
namespace {

template <class Result>
Result answer_unavailable(int table, int slot, const char* name) {
  log_line(LogClass::kError, "host service %d/%d (%s) is not available in this runtime", table, slot,
           name);
  if constexpr (std::is_void_v<Result>) {
    return;
  } else if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else if constexpr (std::is_floating_point_v<Result>) {
    return std::nan("");
  } else {
    return static_cast<Result>(kStatusUnavailable);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TOLMA_DEFINE_STUB(table_, slot_, name_, result_, params_, args_) \
  result_ stub_##name_ params_ { return answer_unavailable<result_>(table_, slot_, #name_); }
#define TOLMA_DEFINE_VARIADIC_STUB(table_, slot_, name_, result_, params_, args_) \
  result_ stub_##name_(TOLMA_UNPAREN params_, ...) {                             \
    return answer_unavailable<result_>(table_, slot_, #name_);                    \
  }
TOLMA_HOST_SERVICES(TOLMA_DEFINE_STUB, TOLMA_DEFINE_VARIADIC_STUB)
#undef TOLMA_DEFINE_STUB
#undef TOLMA_DEFINE_VARIADIC_STUB
#pragma GCC diagnostic pop

}  // namespace

ServiceTables::ServiceTables()
    : tables_storage_(std::make_unique<std::array<std::array<void*, kHostSlotCount>, kHostTableCount>>()),
      tables_(*tables_storage_) {
  for (int t = 0; t < kHostTableCount; ++t) table_pointers_[t] = tables_[t].data();
#define TOLMA_INSTALL_STUB(table_, slot_, name_, result_, params_, args_) \
  install<host_service::name_>(&stub_##name_);
  TOLMA_HOST_SERVICES(TOLMA_INSTALL_STUB, TOLMA_INSTALL_STUB)
#undef TOLMA_INSTALL_STUB
}

}  // namespace rt
