// The lanes of a batch of ASSESS draws: draws are made kDrawLanes at a
// time, the batch's values of each draw side by side, so that one pass over
// a check's records, events and grid makes every draw of the batch.
// DrawLanes holds one value of each lane; its arithmetic is elementwise, so
// each lane gets the bits a loop over that draw alone would give, whatever
// the vector width the processor offers (no multiply and add is fused: the
// vector loops are built without fused multiply-add).
//
// The helpers take and give DrawLanes by reference only: a vector wider
// than the registers of the build's baseline processor would be passed
// by value differently with and without them.
#pragma once

#include <cstdint>

constexpr int32_t kDrawLanes = 4;

using DrawLanes = double __attribute__((vector_size(kDrawLanes * sizeof(double))));
// The same lanes read or written in place in an array of doubles, which
// need only be aligned as doubles are.
using DrawLanesInPlace = double __attribute__((vector_size(kDrawLanes * sizeof(double)), aligned(alignof(double)), may_alias));
using DrawLaneBits = int64_t __attribute__((vector_size(kDrawLanes * sizeof(int64_t))));

// The lanes that start at `values`.
inline const DrawLanesInPlace& lanes_at(const double* values) {
  return *reinterpret_cast<const DrawLanesInPlace*>(values);
}
inline DrawLanesInPlace& lanes_at(double* values) { return *reinterpret_cast<DrawLanesInPlace*>(values); }

// largest = max(largest, |value|) in each lane, as std::max and fabs give
// them (|x| with the sign bit cleared).
inline void keep_largest_absolute(DrawLanes& largest, const DrawLanes& value) {
  constexpr int64_t kAllButSign = INT64_MAX;
  const DrawLanes absolute = reinterpret_cast<DrawLanes>(reinterpret_cast<DrawLaneBits>(value) & kAllButSign);
  largest = largest < absolute ? absolute : largest;
}
