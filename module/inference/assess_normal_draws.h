// The standard normal multipliers of the ASSESS draws, in the order the
// stream's normal variates give them, made a block at a time: the stream's
// uniforms drawn in order on the calling thread, their pairs judged and
// transformed by the polar method on the fit's workers (rng/polar_normals.h,
// fit_workers.h), and the deviates of the kept pairs taken in pair order.
// The values are those of normal_variates on a fresh stream, whatever the
// threads; the stream's state after the last block is past the uniforms
// the values used, so it serves no other draw.
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"
#include "rng/random_stream.h"

class AssessNormalDraws {
 public:
  // Memory from the group's pool; false when it was refused (the message
  // written, as assess_doubles does).
  bool start(ProcedureState* state, RandomStream* stream);
  // The next `count` multipliers into `out`.
  void next(double* out, int64_t count);

 private:
  void draw_block();

  ProcedureState* state_ = nullptr;
  RandomStream* stream_ = nullptr;
  double* uniforms_ = nullptr;  // two per pair
  double* deviates_ = nullptr;  // two per pair, NaN for a pair not kept
  double* ready_ = nullptr;     // the kept deviates not yet handed out
  int64_t ready_count_ = 0;
  int64_t ready_from_ = 0;
};
