// The post-fitting bridge's numbered messages (catalogue 405, the texts in
// message_catalogue.cpp), written through the host's message service as the
// procedure's are.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace rt {

enum PostfitMessage : int32_t {
  kPostfitNotConverged = 9273,        // the fit did not converge: nothing is evaluated
  kPostfitOptionIgnored = 9275,       // (keyword, option, reason)
  kPostfitRowNotEstimable = 9276,     // (keyword, row label)
  kPostfitAdjustmentNotApplicable = 9277,  // (keyword, adjustment)
  kPostfitSimulated = 9278,           // (keyword, samples, seed)
  kPostfitOutOfMemory = 9279,         // (keyword)
  kPostfitSliceByUnknown = 9280,      // (name, effect)
  kPostfitCoefficientCount = 9281,    // (label, given, levels)
  kPostfitStoreWritten = 9282,        // (file)
  kPostfitFileFailed = 9283,          // (what, file, reason)
  kPostfitCodeWritten = 9284,         // (file)
  kPostfitNoFit = 9285,               // (keyword) no fit to evaluate
  kPostfitFileNameRefused = 9286,     // (keyword, name)
  kPostfitCodeIncomplete = 9287,      // a constructed effect has no scoring code
  kPostfitAtCounts = 9331,            // (names, values) AT's lists differ in length
  kPostfitControlUnknown = 9332,      // (effect, levels) DIFF=CONTROL names no level combination
  kPostfitLevelUnknown = 9333,        // (label, level, effect) LSMESTIMATE names no level, or mixes the forms
  kPostfitSliceUntested = 9550,       // SLICE under BAYES: the simple differences, no tests
  kPostfitNotComputed = 9630,         // (keyword, what) a statistic beyond the largest double
  kPostfitDivisorZero = 9631,         // (keyword, row label) DIVISOR=0: the step ends
};

inline constexpr int32_t kPostfitMessageCatalogue = 405;

template <class... Arguments>
void write_postfit_message(PostfitMessage number, Arguments... arguments) {
  current_host().tables().installed<host_service::host_write_message>()(kPostfitMessageCatalogue, number,
                                                                         arguments...);
}

// The warnings the bridge has written in the step: a group whose statements
// wrote one ends with completion code 4 at least.
inline int32_t& postfit_warning_count() {
  static int32_t count = 0;
  return count;
}

template <class... Arguments>
void warn_postfit(PostfitMessage number, Arguments... arguments) {
  write_postfit_message(number, arguments...);
  ++postfit_warning_count();
}

}  // namespace rt
