#include "host/step_control.h"

#include <new>

#include "host/log.h"

namespace rt {

void StepControl::raise_code(int32_t code) {
  int32_t current = running_code_.load();
  while (code > current && !running_code_.compare_exchange_weak(current, code)) {
  }
}

void StepControl::terminate_once() {
  if (handler_called_ || handler_ == nullptr) return;
  handler_called_ = true;
  handler_();
}

void StepControl::add_step_hooks(std::function<void()> on_start, std::function<void()> on_end) {
  if (on_start) start_hooks_.push_back(std::move(on_start));
  if (on_end) end_hooks_.push_back(std::move(on_end));
}

void StepControl::end_step(int32_t code, int64_t word) {
  raise_code(code);
  if (code < kCodeStepEndsNow && word != kEndStepNow) return;
  // A worker only leaves its own frames: the step's thread is still inside
  // the module and finds out through the worker's failed wait.
  if (!in_step_ || std::this_thread::get_id() == step_thread_) terminate_once();
  throw StepEnd{code};
}

// Every hook runs, whatever another one met: a heap that is out of memory
// while the step's pools, files and output are let go costs the step its
// completion code, not the next steps their clean start.
void StepControl::run_end_hooks() {
  for (const std::function<void()>& hook : end_hooks_) {
    try {
      hook();
    } catch (const std::bad_alloc&) {
      log_line(LogClass::kError, "There is not enough memory to end the step cleanly.");
      raise_code(kCodeGroupMemory);
    }
  }
}

int32_t StepControl::run_step(const std::function<void()>& body) {
  running_code_ = 0;
  handler_ = nullptr;
  handler_called_ = false;
  in_step_ = true;
  step_thread_ = std::this_thread::get_id();
  ++step_number_;
  for (const std::function<void()>& hook : start_hooks_) hook();
  try {
    body();
    terminate_once();
  } catch (const StepEnd&) {
    // The handler may itself end the step; it has run by then.
    try {
      terminate_once();
    } catch (const StepEnd&) {
    }
  } catch (...) {
    // A fault of the runtime itself: the step's files and pools still go.
    in_step_ = false;
    run_end_hooks();
    throw;
  }
  in_step_ = false;
  run_end_hooks();
  return running_code_;
}

}  // namespace rt
