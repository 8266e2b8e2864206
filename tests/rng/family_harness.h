// One generator family installed into a descriptor of its own, with a state
// area, so that tests call its slot operations directly.
#pragma once

#include <cstdint>

#include "rng/generator_descriptor.h"
#include "rng/random_stream.h"

using InstallFn = void (*)(GeneratorDescriptor* descriptor, uint64_t flags);

struct Family {
  explicit Family(InstallFn install) { install(&d, 0); }
  void* state() { return state_area; }

  GeneratorDescriptor d{};
  alignas(16) unsigned char state_area[kLargestGeneratorState] = {};
};
