// Installs 39/460, the hook through which the module reports a
// floating-point exception it detected (kind 1 overflow, 2 division by zero,
// 3 invalid operation, 4 negative base with a non-integer exponent). The
// runtime writes one note per kind per step and the module goes on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rt {

class Host;

class FpExceptionNotes {
 public:
  static constexpr int kKinds = 4;
  // True the first time a kind is reported since the last reset.
  bool first_report(int32_t kind);
  // Reports of a kind since the last reset (the note is written once).
  int64_t reports(int32_t kind) const;
  void reset();

 private:
  std::array<std::atomic<int64_t>, kKinds + 1> counts_{};
};

void install_fp_exception_services(Host& host);

}  // namespace rt
