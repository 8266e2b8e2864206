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

// A worker thread that computes a share of another thread's work rounds
// as that thread does and hands back the conditions its share raised:
// fp_control() is the calling thread's control (rounding and flushing
// modes, masks) without its flags; BorrowedFpControl runs the worker's
// share under that control with the flags clear, keeps what the share
// raised in raised() and puts the worker's own control back at its end;
// raise_fp_flags sets such flags on the calling thread, whose watch then
// reports them as its own.
unsigned fp_control();
class BorrowedFpControl {
 public:
  explicit BorrowedFpControl(unsigned control);
  ~BorrowedFpControl();
  BorrowedFpControl(const BorrowedFpControl&) = delete;
  BorrowedFpControl& operator=(const BorrowedFpControl&) = delete;
  int raised() const;

 private:
  unsigned saved_control_;
  int saved_flags_;
};
void raise_fp_flags(int flags);
