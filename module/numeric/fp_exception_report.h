// The floating-point conditions the library detects and reports to the host.
//
// The module runs with the processor's traps masked. Routines that would
// trap on an overflow (the trapping exp and pow, the masked BLAS calls)
// detect the condition themselves and report it through the host's
// floating-point hook, which writes one note per kind per step.
#pragma once

#include <cstdint>

enum FpExceptionKind : int32_t {
  kFpOverflow = 1,
  kFpDivideByZero = 2,
  kFpInvalidOperation = 3,
  kFpNegativeBase = 4,  // negative base with a non-integer or huge exponent
};

void report_fp_exception(FpExceptionKind kind);

// Runs a BLAS call with the sticky flags cleared, then reports at most one
// condition it raised, the first of overflow, division by zero and invalid
// operation, and puts back the flags that stood before the call.
class MaskedBlasCall {
 public:
  MaskedBlasCall();
  ~MaskedBlasCall();
  MaskedBlasCall(const MaskedBlasCall&) = delete;
  MaskedBlasCall& operator=(const MaskedBlasCall&) = delete;

 private:
  int saved_flags_;
};
