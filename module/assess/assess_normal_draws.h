// The standard normal multipliers of the ASSESS draws, in the order the
// stream's normal variates give them, made a take at a time: the stream's
// uniforms drawn in order (ahead of the take, on one thread, which may be
// a helper of the fit's workers busy with other draws meanwhile), their
// pairs judged and transformed by the polar method piece by piece as the
// uniforms of each piece are drawn, by any threads that join in, the rest
// on the fit's workers when the take is made (rng/polar_normals.h,
// fit_workers.h), and the deviates of the kept pairs
// put in pair order, each piece of pairs from where the kept deviates of
// the pieces before it end, one batch of the layout below at a time;
// deviates beyond the take wait for the next one.
// A take is laid out by draws of `per_draw` multipliers in batches of
// kDrawLanes draws, each batch with its lanes innermost (assess_checks.h):
// the k-th deviate of a take, multiplier j = k mod per_draw of the take's
// draw q = k / per_draw, lies at
//   (q / lanes) x per_draw x lanes + j x lanes + q mod lanes.
// The values are those of normal_variates on a fresh stream, whatever the
// threads and however the takes are cut; the stream's state after the last
// take is past the uniforms the values used, so it serves no other draw.
#pragma once

#include <atomic>
#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "rng/random_stream.h"

class AssessNormalDraws {
 public:
  // What takes of up to `most` multipliers need: the pairs, the deviates
  // that wait, the pieces' counts, and all of them in doubles.
  struct Room {
    int64_t capacity;  // pairs
    int64_t waiting;   // deviates
    int64_t pieces;
    int64_t doubles;
  };
  static Room room_for(int64_t most);
  // Takes of up to `most` multipliers from `stream`, in `memory` of
  // room_for(most).doubles, which the caller lets go once the takes are
  // made; `per_draw` multipliers a draw.
  void start(ProcedureState* state, RandomStream* stream, int64_t most, int64_t per_draw, double* memory);
  // Plans the pairs that the next take, of `count` multipliers, will need
  // but for a rare shortfall: those it is expected to need and a margin of
  // many standard deviations. Called before the work that runs draw_ahead
  // and transform_ahead starts.
  void plan_ahead(int64_t count);
  // One thread: draws the planned pairs' uniforms, piece by piece, each
  // piece given to transform_ahead once drawn.
  void draw_ahead();
  // Any number of threads, beside draw_ahead: each claims pieces of the
  // planned pairs and makes their deviates, waiting for the uniforms of a
  // piece not drawn yet, until every piece is claimed. Both touch only the
  // stream and the pairs' memory, and call nothing of the host.
  void transform_ahead();
  // The next `count` multipliers into `out` (at most the `most` of start),
  // in the lane layout, the take's first draw at the start of a batch.
  void next(double* out, int64_t count);

 private:
  static int64_t pairs_for(int64_t count);
  void plan_pairs(int64_t pairs);
  void draw_pieces();

  ProcedureState* state_ = nullptr;
  RandomStream* stream_ = nullptr;
  int64_t capacity_ = 0;        // pairs
  int64_t per_draw_ = 1;
  double* pairs_ = nullptr;     // two values per pair: its uniforms; then each piece's kept deviates at its front
  int64_t drawn_ = 0;           // pairs planned for the next take and not yet handed out (0: none)
  int64_t pieces_ = 0;          // their pieces
  std::atomic<int64_t> pieces_drawn_{0};  // pieces whose uniforms are drawn
  std::atomic<int64_t> next_piece_{0};    // the next piece to claim for its deviates
  double* waiting_ = nullptr;   // kept deviates not handed out yet, waiting_room_ at most
  int64_t waiting_room_ = 0;
  int64_t waiting_count_ = 0;
  int64_t* kept_ = nullptr;     // per piece of the pairs (and one more): its kept deviates, then where they start
};
