/*
 * Turns floating-point exception reports into at most one log note per kind between resets, or
 * merely flags them while a trial is open.
 */
#include "host/fp_exception_services.h"

#include "fp_exception_hook.h"
#include "host/host.h"
#include "host/log.h"

namespace rt {

bool FpExceptionNotes::first_report(int32_t kind) {
  // Unknown kinds share slot 0, and so share a single note.
  const int index = kind >= 1 && kind <= kKinds ? kind : 0;
  // fetch_add returns the old count, so only one of several concurrent reporters sees 0.
  return counts_[static_cast<size_t>(index)].fetch_add(1) == 0;
}

int64_t FpExceptionNotes::reports(int32_t kind) const {
  const int index = kind >= 1 && kind <= kKinds ? kind : 0;
  return counts_[static_cast<size_t>(index)].load();
}

void FpExceptionNotes::reset() {
  for (auto& c : counts_) c.store(0);
}

bool FpExceptionNotes::close_trial() {
  const bool last = trials_.fetch_sub(1) == 1;
  // Only the last trial to close clears the flag. With two open, the first to close reads it and
  // leaves it for the other.
  return last ? held_.exchange(false) : held_.load();
}

namespace {

const char* exception_text(int32_t kind) {
  switch (kind) {
    case 1: return "A floating-point overflow occurred; the largest double was used in its place.";
    case 2: return "A floating-point division by zero occurred.";
    case 3: return "An invalid floating-point operation occurred.";
    case 4: return "A negative number was raised to a non-integer power; the result is missing.";
  }
  return "An unknown floating-point exception was reported.";
}

void note_fp_exception(int32_t kind) {
  FpExceptionNotes& notes = current_host().fp_exception_notes();
  // A held report returns before it is counted, so it does not use up the note of a later report
  // of that kind.
  if (notes.holding()) {
    notes.hold();
    return;
  }
  if (notes.first_report(kind)) log_text(LogClass::kNote, exception_text(kind));
}

}  // namespace

void install_fp_exception_services(Host& host) {
  host.tables().install<host_service::host_report_fp_exception>(&note_fp_exception);
  // The runtime's own analyses compute with the numeric library too: what
  // they meet is noted as the module's reports are.
  install_fp_exception_reporter(&note_fp_exception);
  host.step().add_step_hooks([&host] { host.fp_exception_notes().reset(); }, nullptr);
}

}  // namespace rt
