// The coding matrix of the orthogonal parameterisations (ORTHEFFECT,
// ORTHREF, ORTHPOLY, ORTHORDINAL, ORTHBATH): the rows of the code's plain
// sister, each column centred, orthonormalised left to right and scaled by
// sqrt(N), so that every nonzero column has mean 0 and sum of squares N over
// the N levels and the columns are mutually orthogonal.
#pragma once

#include <cstdint>

struct HostPool;
struct ClassVariable;

// N rows x (N - 1) columns, row by row, from `pool`; null for fewer than two
// levels. A matrix above 2,147,483,647 bytes ends the step (1012).
double* build_orthogonal_coding_matrix(HostPool* pool, const ClassVariable* variable);
