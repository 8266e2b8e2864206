// The life of a step as the host runs it: the running maximum of the
// completion codes, the registered termination handler, and the unwind that
// ends a step at once.
//
// host_end_step with a code of 1000 or above (or with kEndStepNow) calls the
// termination handler exactly once and then unwinds to the start of the
// step; a lower code only raises the running maximum and returns. On any
// other thread than the one running the step (a worker of the module) the
// code is recorded and the worker's own frames unwind; the handler runs
// later on the step's thread, never beside the module's main code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "host_services.h"

namespace rt {

// Thrown by host_end_step to leave the module's frames; caught by run_step
// (or, on a worker thread, by the runtime routine that started the work).
struct StepEnd {
  int32_t code;
};

class StepControl {
 public:
  // Runs one step: `body` is the module's procedure (or a test's stand-in).
  // Returns the step's completion code.
  int32_t run_step(const std::function<void()>& body);

  // Hooks run at the start of every step (before the body) and at its end
  // (after the termination handler), whichever way the step ended; the
  // runtime resets per-step notes and removes the step's pools and scratch
  // files this way.
  void add_step_hooks(std::function<void()> on_start, std::function<void()> on_end);

  void end_step(int32_t code, int64_t word);
  void set_termination_handler(TerminationHandlerFn handler) { handler_ = handler; }
  void raise_code(int32_t code);

  int32_t running_code() const { return running_code_.load(); }
  bool in_step() const { return in_step_.load(); }
  int step_number() const { return step_number_; }
  // True on the thread that runs the current step (never on its workers).
  bool on_step_thread() const { return in_step_ && std::this_thread::get_id() == step_thread_; }

 private:
  void terminate_once();
  void run_end_hooks();

  std::atomic<int32_t> running_code_{0};
  TerminationHandlerFn handler_ = nullptr;
  bool handler_called_ = false;
  std::atomic<bool> in_step_{false};
  int step_number_ = 0;
  std::thread::id step_thread_{};
  std::vector<std::function<void()>> start_hooks_;
  std::vector<std::function<void()>> end_hooks_;
};

}  // namespace rt
