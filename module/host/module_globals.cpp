/*
 * Keeps one zero-initialised record, built on first use.
 */
#include "host/module_globals.h"

ModuleGlobals& module_globals() {
  static ModuleGlobals globals{};
  return globals;
}

void cache_host_word() {
  ModuleGlobals& g = module_globals();
  // host_vector must be set before this read.
  g.host_capability = *g.host_vector->host_words->capability_word;
}
