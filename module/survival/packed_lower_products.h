// Products of packed matrices (element (i, j), i >= j, at j + i(i+1)/2) with
// a vector, for the OUTPUT statistics' covariance V = L L'.
#pragma once

#include <cstdint>

// out = L x, L lower triangular.
void multiply_packed_lower(const double* l, const double* x, int32_t n, double* out);
// out = L' x, L lower triangular.
void multiply_packed_lower_transposed(const double* l, const double* x, int32_t n, double* out);
// out = A x, A symmetric.
void multiply_packed_symmetric(const double* a, const double* x, int32_t n, double* out);
