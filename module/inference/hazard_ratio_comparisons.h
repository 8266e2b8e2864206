// The comparisons of one HAZARDRATIO statement (maximum-likelihood mode):
// pairs of covariate settings that differ only in the hazard-ratio
// variable, each with its contrast L (the first setting's design row minus
// the second's, so that L'beta is the log hazard ratio) and its
// description. Variables that change the hazard ratio (companions: those
// sharing an effect with the variable, and the AT variables) are held at
// fixed values, and every combination of those values has its own
// comparisons; the combinations turn like an odometer, the last fixed
// variable fastest.
#pragma once

#include <cstdint>

#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/procedure_state.h"

struct HazardRatioComparisonSet;

enum HazardRatioRole : int32_t {
  kRoleUnit = 0,          // a continuous variable, one unit of UNITS=
  kRoleAgainstReference,  // a CLASS level against the reference level
  kRolePair,              // a pair of CLASS levels, first direction
  kRoleReversedPair,      // the same pair reversed (DIFF=PAIRWISE), right after it
};

struct HazardRatioComparison {
  const double* contrast;     // L, p doubles
  const char* description;    // `description_width` characters, blank-padded
  int32_t role;               // HazardRatioRole
};

// Null when the request gives no table: the variable is in no effect of
// the current model (405/724, 405/725) or an AT level text matches no
// level (405/726, 405/727); the message is written here.
HazardRatioComparisonSet* setup_hazard_ratio_comparisons(ProcedureState* state, const HazardRatioRequest* request);
// The next comparison; false after the last.
bool next_hazard_ratio_comparison(HazardRatioComparisonSet* set, HazardRatioComparison* comparison);
// Starts the comparisons again from the first.
void rewind_hazard_ratio_comparisons(HazardRatioComparisonSet* set);
int32_t description_width(const HazardRatioComparisonSet* set);
// The buffer every comparison's description is written into (the table's
// Description column is bound to it).
char* description_buffer(HazardRatioComparisonSet* set);
// The hazard-ratio variable's host entry (its name and label).
const VariableEntry* hazard_ratio_variable(const HazardRatioComparisonSet* set);
