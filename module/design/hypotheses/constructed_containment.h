// Containment of effects with constructed members, decided from the member
// lists where they suffice: a COLLECTION of CLASS variables contains their
// crossing, a B-spline, LAG or one-level MULTIMEMBER basis contains the
// intercept, and so on. Pairs the lists leave open go to the numeric test
// of the effects' comparison cache.
#pragma once

#include <cstdint>

struct ModelEffect;

// Containment of e1 against e2 (0, -1, 1, 999), at least one of them with
// constructed members.
int32_t compare_constructed_containment(const ModelEffect* e1, const ModelEffect* e2);
