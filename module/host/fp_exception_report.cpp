#include "host/fp_exception_report.h"

#include "host/host_entries.h"

#if defined(__x86_64__)
#include <immintrin.h>
#else
#include <cfenv>
#endif

void report_fp_exceptions_to_host() { install_fp_exception_reporter(&host_report_fp_exception); }

namespace {

// The sticky flags of the vector unit the BLAS runs on. On x86-64 the BLAS
// uses the SSE/AVX unit only, whose flags live in MXCSR: reading and
// clearing them there costs far less than the whole floating-point
// environment.
#if defined(__x86_64__)
constexpr int kInvalid = 0x01;
constexpr int kDivideByZero = 0x04;
constexpr int kOverflow = 0x08;
constexpr unsigned kAllFlags = 0x3F;

int read_flags() { return static_cast<int>(_mm_getcsr() & kAllFlags); }
void set_flags(int flags) { _mm_setcsr((_mm_getcsr() & ~kAllFlags) | (static_cast<unsigned>(flags) & kAllFlags)); }
unsigned read_control() { return _mm_getcsr() & ~kAllFlags; }
void set_control(unsigned control) { _mm_setcsr(control); }
#else
constexpr int kInvalid = FE_INVALID;
constexpr int kDivideByZero = FE_DIVBYZERO;
constexpr int kOverflow = FE_OVERFLOW;

int read_flags() { return std::fetestexcept(FE_ALL_EXCEPT); }
void set_flags(int flags) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (flags != 0) std::feraiseexcept(flags);
}
// Elsewhere the rounding mode stands for the whole control.
unsigned read_control() { return static_cast<unsigned>(std::fegetround()); }
void set_control(unsigned control) { std::fesetround(static_cast<int>(control)); }
#endif

// The flags whose conditions are reported.
constexpr int kReportedFlags = kOverflow | kDivideByZero | kInvalid;

// The first of overflow, division by zero and invalid operation among the
// flags, reported.
void report_first_condition(int raised) {
  if (raised & kOverflow) {
    report_fp_exception(kFpOverflow);
  } else if (raised & kDivideByZero) {
    report_fp_exception(kFpDivideByZero);
  } else if (raised & kInvalid) {
    report_fp_exception(kFpInvalidOperation);
  }
}

}  // namespace

MaskedBlasCall::MaskedBlasCall() : saved_flags_(read_flags()) { set_flags(0); }

MaskedBlasCall::~MaskedBlasCall() {
  const int raised = read_flags();
  set_flags(saved_flags_);
  report_first_condition(raised);
}

PassUpdateCheck::PassUpdateCheck() : standing_flags_(read_flags()) {
  if (standing_flags_ & kReportedFlags) set_flags(0);
}

PassUpdateCheck::~PassUpdateCheck() {
  const int raised = read_flags();
  if (standing_flags_ & kReportedFlags) {
    set_flags(standing_flags_);
  } else if (raised & kReportedFlags) {
    set_flags(raised & ~kReportedFlags);
  }
  report_first_condition(raised);
}

unsigned fp_control() { return read_control(); }

BorrowedFpControl::BorrowedFpControl(unsigned control) : saved_control_(read_control()), saved_flags_(read_flags()) {
  set_control(control);
  set_flags(0);
}

BorrowedFpControl::~BorrowedFpControl() {
  set_control(saved_control_);
  set_flags(saved_flags_);
}

int BorrowedFpControl::raised() const { return read_flags(); }

void raise_fp_flags(int flags) { set_flags(read_flags() | flags); }
