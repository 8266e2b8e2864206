// The chain of the block sampler (interface/block_sampler.h): one run of
// NBI + NMC iterations over the control's parameter vector.
//
// Each iteration updates block 0 sub-block by sub-block (consecutive runs
// of `sub_block_size` parameters), each by a random-walk Metropolis step
// with a multivariate normal proposal,
//   x_b' = x_b + lambda_b L_b z,   z ~ N(0, I),
// accepted with probability min(1, exp(f(x') - f(x))), f block 0's log
// density; a proposal outside the parameters' bounds is rejected. Then the
// last parameter, when there is one: drawn by block 1's callback, or
// updated by a random-walk step on its logarithm,
//   log t' = log t + s z,  accepted by  g(t') - g(t) + log t' - log t,
// g its log conditional density (the last term is the Jacobian of the
// logarithm), which keeps it positive. A new last parameter changes f, so
// f is evaluated again at the current point after it.
//
// When block 0 is several sub-blocks (of at most 200 parameters in all),
// each iteration then proposes the whole of it in one step as well, from
// its covariance over the burn-in draws, once that exists: the directions
// along which parameters of different sub-blocks move together (a
// coefficient and the frailties of the clusters it tells apart) are not
// left to the sub-blocks' small steps alone.
//
// In the first iteration each sub-block is proposed, with its scale halved
// after each refusal, until it moves (at most 60 times), so that the
// chain has left its start before the last parameter is first drawn.
//
// The proposals are tuned during the burn-in only, so that the NMC
// iterations after it are a Markov chain with fixed proposals: L_b starts
// as the diagonal of each parameter's scale from the curvature of f at the
// start (1 / sqrt(-d2f/dx2) by central differences, 1 where f is not
// curved down), lambda_b at 2.38 / sqrt(d_b); at the end of each phase of
// the burn-in lambda_b moves by exp(2 (a - a*)) toward the acceptance rate
// a* = 0.234 + 0.206 / d_b (0.44 for one parameter) and, in the second half
// of the burn-in, L_b becomes the Cholesky factor of the sub-block's
// covariance over the burn-in draws so far (when they are ten times the
// sub-block's size and the factor exists). The last parameter's s is tuned
// the same way toward 0.44.
//
// Kept iterations (1, 1 + THIN, ... of the NMC) are stored as rows: the
// iteration number (NBI + i), the parameters, and with the extra values
// the value block 0's callback wrote after them and the log density. The
// deviance of a kept draw is -2 times that value; pD is the mean deviance
// less the deviance at the kept draws' mean, DIC the mean deviance plus pD.
#pragma once

#include <cstdint>

#include "block_sampler.h"

namespace rt {

class SampleRows;

// Runs the chain; the rows go into `rows` (described by the run). Returns a
// SamplerRunStatus, also left in the control's result.
int32_t run_block_sampler_chain(SamplerControl* control, SampleRows& rows);

}  // namespace rt
