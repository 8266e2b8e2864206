// The least-squares-mean rows of one effect of the model, copied out of the
// procedure's walk over the effect's level combinations, with what the
// tables show of each: the members' names and the formatted levels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/bridge_memory.h"
#include "bridges/stored_fit.h"
#include "postfit_model_access.h"

struct EffectNode;

namespace rt {

struct LevelRows {
  explicit LevelRows(HostPool* pool) : coefficients(PoolAllocator<double>(pool)) {}
  int32_t p = 0;
  std::string effect;                           // the effect's name
  std::vector<std::string> members;             // its CLASS members
  std::vector<std::vector<std::string>> levels; // per row, per member
  std::vector<std::vector<int32_t>> level_indices;
  std::vector<bool> complete;                   // every averaged combination has its column
  std::vector<bool> estimable;                  // complete, and the mean is estimable
  PoolVector<double> coefficients;              // row after row, p each
  size_t size() const { return complete.size(); }
  const double* row(size_t r) const { return coefficients.data() + r * static_cast<size_t>(p); }
};

// The tolerance of the estimability checks of LSMEANS and SLICE, which
// have no SINGULAR= of their own.
inline constexpr double kMeansSingular = 1e-4;

// The levels of row r as the tables show them: the members' levels
// separated by blanks.
std::string levels_text(const LevelRows& means, size_t r);
// Whether a name or level as shown and one that a statement gives agree,
// in any case.
bool same_text(std::string_view shown, std::string_view given);

// The flags of `k` rows (k x p), true when a row is estimable.
std::vector<bool> rows_estimable(const PostfitModelAccess& access, const double* rows, size_t k, size_t p,
                                 double singular, HostPool* pool);

// The flags of `k` combinations of least-squares means (k x p), row r the
// sum of means whose coefficients add up to intercepts[r]: each is checked
// as a linear model with an intercept checks it, the intercept being the
// column of the sums of the weights that borders the stored crossproducts.
// A Cox model has no intercept, so that a mean on its own is fixed only by
// the coding: under less-than-full-rank coding the aliased level's
// coefficient is 0, and the means are those of the reference coding with
// that level as the reference. Row r is estimable there exactly when
// r - intercepts[r] x the weighted mean design row is an estimable function
// of the fit: along every direction v of the columns that the design holds
// constant (X v = c), the intercept gives the mean row the value c that
// the observed rows have. A difference of means (intercept 0) is checked as
// it stands.
std::vector<bool> mean_combinations_estimable(const PostfitModelAccess& access, const StoredFit& fit,
                                              const PoolVector<double>& rows, const std::vector<double>& intercepts,
                                              double singular, HostPool* pool);

// False when the procedure refused the effect (after its message). `at`
// holds continuous variables at values in place of their means (none when
// null).
bool collect_level_rows(const PostfitModelAccess& access, const StoredFit& fit, const EffectNode* effect,
                        bool observed_margins, const PostfitAtValues* at, LevelRows* out);

}  // namespace rt
