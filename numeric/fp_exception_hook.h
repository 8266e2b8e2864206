// The floating-point conditions the numeric routines detect, and the hook
// they report them through.
//
// Both programs run with the processor's traps masked. A routine that
// would trap on an overflow (the trapping exp and pow) detects the
// condition itself and reports it. Each program that links this library
// installs the routine its reports go to: the module the host's
// floating-point hook, the runtime the notes behind that hook, so that a
// condition met in either writes the same one note per kind per step.
// Until a routine is installed, reports go nowhere.
#pragma once

#include <cstdint>

enum FpExceptionKind : int32_t {
  kFpOverflow = 1,
  kFpDivideByZero = 2,
  kFpInvalidOperation = 3,
  kFpNegativeBase = 4,  // negative base with a non-integer or huge exponent
};

// Takes a kind of FpExceptionKind (as the host's hook does).
using FpExceptionReporter = void (*)(int32_t kind);

// Sends every later report to `reporter`; callable from any thread.
void install_fp_exception_reporter(FpExceptionReporter reporter);

void report_fp_exception(FpExceptionKind kind);
