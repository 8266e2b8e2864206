// The crossproduct pass over a design context's observations and the
// set-up of the context's crossproduct block. See crossproduct_block.h for
// the block and crossproduct_results.h for the results derived from it.
#pragma once

#include <cstdint>

struct CrossproductBlock;
struct DesignContext;

// The default observation-acceptance closures: both load the current
// observation (load_observation_values) and accept it when none of the bits
// 0x27 of its validity mask is set. The first delivers the extra values
// (the responses) into `extra_values`, the second the weight into `weight`.
int32_t accept_observation_first_slot(DesignContext* context, double* extra_values, void* row_arg);
int32_t accept_observation_second_slot(DesignContext* context, double* weight, void* observation_arg);

// Run at the end of every successful levelization: the default acceptance
// closures into empty slots, extra_count from the responses, a fresh extra
// value buffer, an empty cache and the six published closures.
void set_up_crossproduct_block(DesignContext* context);

// Wraps the six published closures into the block, releasing earlier ones.
void register_crossproduct_callbacks(CrossproductBlock* block);

// One pass over the observations: the packed crossproduct of order
// order + extra_count, from the context's pool (null for order 0). Sets the
// block's order and the context's rows_accumulated. Null when the input
// cannot be restarted or read to its end (the host has reported why): a
// partial sum never passes for the whole. A crossproduct of more than
// 2,104,533,974 bytes ends the step (172/405, completion code 1012).
double* run_crossproduct_pass(DesignContext* context);

// The step ends (172/405, code 1012) when a packed matrix of order n would
// pass 0.98 of 2,147,483,647 bytes.
void check_crossproduct_size(int64_t n);
