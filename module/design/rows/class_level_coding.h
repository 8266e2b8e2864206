// The coded design columns of one CLASS level under the variable's
// parameterisation (PARAM=), for full-rank designs.
#pragma once

#include <cstdint>

struct ClassVariable;

// Writes `columns` values for level `level`, each multiplied by `scale`:
//   EFFECT       level L < r: column L is 1; L = r: all -1; L > r: column L-1 is 1
//   REFERENCE    the same with the reference level all zero
//   POLYNOMIAL   x, x^2, ..., x^n with x the raw value (L + 1 for text levels)
//   ORDINAL      columns 0 .. L-1 are 1
//   BATH         columns 0 .. L-1 are +c, the rest -c, c = sqrt(1.5 N / (N^2 - 1))
//   orthogonal   row L of the variable's coding matrix
// (r the reference level, N the level count). A level outside 0 .. N-1, or
// columns beyond those the coding has, are written as zeros: nothing is ever
// written or read outside the output and the coding matrix.
void code_class_level(const ClassVariable* variable, double* out, int32_t level, int32_t columns, double scale);
