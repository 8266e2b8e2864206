// The host's own memory running out under a call from the module.
//
// The runtime keeps much of what it serves in standard containers, which
// report an exhausted heap by throwing std::bad_alloc. Nothing but the
// end-of-step unwind may pass through the module's frames, so every entry
// the module calls catches it at the boundary: the step ends at once with
// completion code 116 (its memory ran out), after an error that names the
// statement being processed (when there is one) and what the host was
// doing, and the run goes on with the next step. The instances of tables
// the step left open are let go unwritten: they are incomplete, and they
// are usually what took the memory. Outside a step (the module's load) the
// exception goes on to the command, which cannot run the program.
#pragma once

#include <new>

namespace rt {

// Called from inside a handler of std::bad_alloc; `what` names the host's
// work (a service's entry name).
[[noreturn]] void end_step_without_host_memory(const char* what);
// The same for a caller that has written its own message.
[[noreturn]] void end_step_for_lack_of_host_memory();

// Runs `body` behind the boundary; `what` names the host's work.
template <class Body>
decltype(auto) behind_memory_boundary(const char* what, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    end_step_without_host_memory(what);
  }
}

// `Routine` behind the boundary: the same signature, for the tables of
// function pointers the module calls (kernel services, extension objects):
// `ops.find = memory_guarded<&find_node>;`.
template <auto Routine>
struct MemoryGuard;

template <class Result, class... Args, Result (*Routine)(Args...)>
struct MemoryGuard<Routine> {
  static Result call(Args... args) {
    return behind_memory_boundary("a service", [&]() -> Result { return Routine(args...); });
  }
};

template <auto Routine>
inline constexpr auto memory_guarded = &MemoryGuard<Routine>::call;

// The same for a lambda without captures:
// `ops.find = memory_guarded_lambda([](Tree* t, const void* key) { ... });`.
template <class Lambda, class Result, class... Args>
struct LambdaMemoryGuard {
  static Result call(Args... args) {
    return behind_memory_boundary("a service", [&]() -> Result { return Lambda{}(args...); });
  }
};

template <class Lambda, class Result, class... Args>
constexpr auto lambda_memory_guard(Result (Lambda::*)(Args...) const) {
  return &LambdaMemoryGuard<Lambda, Result, Args...>::call;
}

template <class Lambda>
constexpr auto memory_guarded_lambda(Lambda) {
  return lambda_memory_guard<Lambda>(&Lambda::operator());
}

}  // namespace rt
