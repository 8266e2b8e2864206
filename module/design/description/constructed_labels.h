// The column labels of constructed entries, from which the parameter names
// of the columns they make are built:
//   COLLECTION  the numeric members' names, then "variable:level" per
//               coded column of each CLASS member;
//   SPLINE      the basis column number, "variable:number" with several
//               variables (a split SPLINE's parts carry their own names);
//   LAG         the lagged variable's level per coded column;
//   POLYNOMIAL  the term labels made with the entry (a term part: none);
//   MULTIMEMBER the merged levels, made by the data pass.
#pragma once

#include <cstdint>

struct ConstructedEffectEntry;
struct DesignContext;

// Labels one entry, once (nothing when it has labels).
void label_constructed_effect(DesignContext* context, ConstructedEffectEntry* entry);

// Labels every entry (count 0) or the listed ones.
void label_constructed_effects(DesignContext* context, int32_t count, const int32_t* entries);
