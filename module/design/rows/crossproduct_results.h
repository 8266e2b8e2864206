// Results derived from a design context's crossproduct, and the cache that
// keeps each of them from its first request until request 3 releases it.
//
// get_crossproduct_result reaches the crossproduct, the factor, the
// coefficients, the two blocks of the extra values and the linear
// functions through the closures published in the context's block, so a
// holder of the context may put its own routine in their place; the
// closures take their inputs through get_crossproduct_result in turn.
// Results of requests 0 to 8 and 12 belong to the cache; a request-9
// record belongs to the caller. Everything comes from the context's pool.
#pragma once

#include <cstdint>

#include "design/rows/crossproduct_block.h"

// By request code (CrossproductRequest), with further arguments:
//   2, 6, 7, 8: int32_t index (below 0 counts as 0); 2 gives row `index` of
//      the coefficients, 6 to 8 the diagonal element (index, index) of the
//      packed block, so index 0 gives the whole array;
//   9: const LinearFunctionSet*, int32_t extra index, const char* letters;
//   10: int32_t code, void* result.
// Null when the crossproduct cannot be had, for request 3, and for codes
// without a meaning.
void* get_crossproduct_result(DesignContext* context, int32_t code, ...);

// The published closures (see crossproduct_block.h).
//
// The lower Cholesky factor of the crossproduct, packed: a pivot at or
// below 1.110223024625157e-9 times its diagonal element gives a zero row.
double* factor_crossproduct(DesignContext* context);
// extra_count rows of `order` doubles: the coefficients of each extra value
// on the design columns, from the swept matrix.
double* extract_coefficients(DesignContext* context);
// The packed extra_count x extra_count block of the extra values in the
// swept matrix (residual) or in the crossproduct (raw).
double* extract_residual_sscp(DesignContext* context);
double* extract_extra_sscp(DesignContext* context);
// Letters: 'e' estimates L b (n rows, one column per extra value, or the
// one extra value `extra_index` when it is not negative), 'v' L A L' before
// its sweep (A the design block of the swept matrix), 'd' the rank of
// L A L', 's' E' (L A L')- E. Null when the functions or the extra index do
// not fit the crossproduct.
LinearFunctionResult* evaluate_linear_function(DesignContext* context, const LinearFunctionSet* functions,
                                               int32_t extra_index, const char* letters);

// Inverts the leading order x order block of a packed lower-triangular
// matrix of order n in place, column by column; a diagonal element of
// magnitude at most `tolerance` leaves a zero column below it. The rows
// from `order` on are not touched.
void invert_factor_block(double* factor, int32_t order, double tolerance);
