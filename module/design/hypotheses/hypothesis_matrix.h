// The Type 3 hypothesis rows of a model effect.
//
// The request holds one candidate row per design column, the general form
// of the estimable functions that the start-vector check of the fit leaves:
// the row of a column that could be swept is that column with the
// coefficients of the dependent columns that lean on it; the row of a
// dependent column takes no part (its flag is 0). Under full-rank coding it
// is the identity.
//
// For a tested effect t the construction
//   1. eliminates the columns of every effect that does not contain t,
//      pivoting on the first active row that has the column, and brings
//      back a row for each of t's own columns that lost its own;
//   2. drops rows that became null;
//   3. makes t's rows orthogonal to every row left of another effect.
// What stays active among t's rows is the hypothesis. For main effects it
// is the identity on t's columns; an effect contained in others (A within
// A*B) keeps the rows that are orthogonal to the contrasts of the
// containing effects.
#pragma once

#include <cstdint>

struct DesignModel;
struct HostPool;

struct HypothesisRequest {
  DesignModel* design;
  double* rows;            // n x n row-major, working rows; the saved copy follows
  int32_t* row_flags;      // n, 1 the row takes part; the saved copy follows
  double tolerance;        // 1e-8
};

// Rows of design-column coefficients (Type 3 rows, contrast rows).
struct CoefficientRows {
  DesignModel* design;
  int32_t row_count;
  double* rows;            // row_count x n, row-major; null when empty
};

inline constexpr double kHypothesisTolerance = 1e-8;

// A request for `design` from `pool`: identity rows with every flag 1,
// working and saved.
HypothesisRequest* make_hypothesis_request(HostPool* pool, DesignModel* design);
// Copies the saved rows and flags over the working ones: every call of
// build_hypothesis_matrix consumes them.
void restore_hypothesis_request(HypothesisRequest* request);

// Records the general form of the estimable functions from the packed
// information matrix of the design's n columns (overwritten): its pivots
// are swept in index order, pivot k refused when its diagonal is at most
// D_k x singular (singular itself when D_k, its diagonal before any sweep,
// is not above singular). A swept pivot's row is its unit row; a refused
// pivot's column holds its coefficients on the earlier swept pivots and its
// row takes no part. Working and saved copies are both written. Work:
// `diagonal` n doubles, `status` n + 1 characters, `work` n doubles.
void record_estimable_functions(HypothesisRequest* request, double* information, double singular, double* diagonal,
                                char* status, double* work);

// Type 3 rows (mode 3, the only mode) of effect t, from `pool` (the
// caller frees them with free_coefficient_rows). The rows come in
// ascending design-column order of t; none when every row vanished.
// Without an intercept (design_has_intercept) every effect is a model
// effect; with one, row and column 0 take no part unless t is 0.
inline constexpr int32_t kType3Rows = 3;
CoefficientRows* build_hypothesis_matrix(int32_t mode, int32_t t, HypothesisRequest* request, HostPool* pool);

// A rows record of `row_count` zero rows of the design's width.
CoefficientRows* make_coefficient_rows(HostPool* pool, DesignModel* design, int32_t row_count);
void free_coefficient_rows(HostPool* pool, CoefficientRows* rows);

// Containment of effect k against effect t through the design's comparison
// cache when there is one (both orientations stored at once).
int32_t compare_effects_cached(const DesignModel* design, int32_t k, int32_t t);
