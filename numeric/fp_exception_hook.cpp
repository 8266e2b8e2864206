#include "fp_exception_hook.h"

#include <atomic>

namespace {

// Workers report side by side while a program may install: the pointer is
// read and written whole.
std::atomic<FpExceptionReporter> installed_reporter{nullptr};

}  // namespace

void install_fp_exception_reporter(FpExceptionReporter reporter) {
  installed_reporter.store(reporter, std::memory_order_release);
}

void report_fp_exception(FpExceptionKind kind) {
  if (const FpExceptionReporter reporter = installed_reporter.load(std::memory_order_acquire)) reporter(kind);
}
