// Installs 39/460, the hook through which the module reports a
// floating-point exception it detected (kind 1 overflow, 2 division by zero,
// 3 invalid operation, 4 negative base with a non-integer exponent), and
// sends the reports of the runtime's own numeric routines
// (fp_exception_hook.h) the same way. The runtime writes one note per kind
// per step and the module goes on.
//
// While a trial is open (FpExceptionTrial), reports are held instead: the
// optimizer opens one around each evaluation of a point that its search
// chose, so that a point whose evaluation overflowed is refused as
// unusable, and the note about it, which would speak of a point the search
// then left, is not written.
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

  // The trials' side: reports while one is open are counted, not written.
  void open_trial() { trials_.fetch_add(1); }
  // Closes a trial; true when a report was held since it opened.
  bool close_trial();
  bool holding() const { return trials_.load() > 0; }
  void hold() { held_.store(true); }

 private:
  std::array<std::atomic<int64_t>, kKinds + 1> counts_{};
  std::atomic<int32_t> trials_{0};
  std::atomic<bool> held_{false};
};

// One trial, open for the object's life (none without notes to hold).
class FpExceptionTrial {
 public:
  explicit FpExceptionTrial(FpExceptionNotes* notes) : notes_(notes) {
    if (notes_ != nullptr) notes_->open_trial();
  }
  ~FpExceptionTrial() {
    if (notes_ != nullptr) notes_->close_trial();
  }
  FpExceptionTrial(const FpExceptionTrial&) = delete;
  FpExceptionTrial& operator=(const FpExceptionTrial&) = delete;
  // Closes the trial; true when the evaluation inside reported an exception.
  bool close() {
    FpExceptionNotes* notes = notes_;
    notes_ = nullptr;
    return notes != nullptr && notes->close_trial();
  }

 private:
  FpExceptionNotes* notes_;
};

void install_fp_exception_services(Host& host);

}  // namespace rt
