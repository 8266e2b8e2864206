// What the module keeps for its whole life: the host's vector, the data
// pointer the host passed beside it, the cached kernel services and the
// host's capability word. Set once by zav_main; read by every host entry.
#pragma once

#include <cstdint>

#include "host_vector.h"
#include "kernel_services.h"

struct ModuleGlobals {
  HostVector* host_vector;
  void* module_data;
  KernelServices* kernel_services;
  uint32_t host_capability;
};

ModuleGlobals& module_globals();

// Copies the host's 32-bit capability word into the module globals.
void cache_host_word();
