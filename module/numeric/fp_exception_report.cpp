/*
 * Reports to the host what floating-point work raised during a scope: the constructor saves and
 * clears the flags, the destructor reports one condition and restores them.
 */
#include "numeric/fp_exception_report.h"

#include <cfenv>

#include "host/host_entries.h"

void report_fp_exception(FpExceptionKind kind) { host_report_fp_exception(kind); }

MaskedBlasCall::MaskedBlasCall() : saved_flags_(std::fetestexcept(FE_ALL_EXCEPT)) {
  std::feclearexcept(FE_ALL_EXCEPT);
}

MaskedBlasCall::~MaskedBlasCall() {
  const int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  if (raised & FE_OVERFLOW) {
    report_fp_exception(kFpOverflow);
  } else if (raised & FE_DIVBYZERO) {
    report_fp_exception(kFpDivideByZero);
  } else if (raised & FE_INVALID) {
    report_fp_exception(kFpInvalidOperation);
  }
  // Also drops underflow and inexact, which are not reported.
  std::feclearexcept(FE_ALL_EXCEPT);
  if (saved_flags_ != 0) std::feraiseexcept(saved_flags_);
}
