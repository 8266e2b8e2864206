// The knots of a SPLINE entry, per numeric member, from the data range
// (midpoint and half-range of the levelization) and the knot method.
#pragma once

#include <cstdint>

struct ConstructedEffectEntry;
struct DesignContext;
struct HostPool;
struct PercentileFiles;

// B-spline basis: the extension knots below and above the data, the
// interior knots, the columns per variable, the recursion's work vectors
// and the entry's column count. 0, or 1 when a knot list reaches outside
// the data (message written, the design's code raised to 112).
int32_t place_spline_knots(const DesignContext* context, ConstructedEffectEntry* entry, HostPool* pool,
                           PercentileFiles* files);

// Truncated-power basis: the interior knots only. 0, or 1 as above.
int32_t place_tpf_knots(const DesignContext* context, ConstructedEffectEntry* entry, HostPool* pool,
                        PercentileFiles* files);
