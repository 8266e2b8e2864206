// The host's message catalogues by number, and the numbered messages that
// the host-road routines write themselves.
#pragma once

#include <cstdint>

enum MessageCatalogue : int32_t {
  kCatalogueLabels = 0,
  kCatalogueDesignData = 172,
  kCatalogueEffects = 174,
  kCatalogueContrastFillIn = 183,
  kCatalogueBestSubsets = 210,
  kCatalogueEngineChecks = 325,
  kCatalogueStepwise = 372,
  kCatalogueProcedure = 405,
  kCatalogueConstructedTables = 848,
  kCatalogueMcmc = 943,
};

// A work array larger than the largest block a pool can give (argument: its
// size in bytes, a double). Our own number, above the catalogue's numbered
// range.
inline constexpr int32_t kMessageAllocationTooLarge = 9002;
// The step's memory could not give a block or a pool (argument: what it was
// for). Our own number.
inline constexpr int32_t kMessageMemoryRefused = 9030;
