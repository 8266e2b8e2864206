// The block solves of the frailty fit's Hessian (frailty_low_rank.h). Every
// loop runs in one fixed order on the fit's thread, so the results do not
// depend on the number of threads.
#include "extmodels/frailty_low_rank.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "likelihood/frailty_rank_terms.h"
#include "packed_index.h"

namespace {

// A Cholesky pivot at most this fraction of its diagonal element is lost
// to rounding: the matrix is taken as not positive definite.
constexpr double kPivotFraction = 1.110223024625157e-12;

// Widened before multiplying: k = 50000 gives 2.5e9, which a 32-bit integer cannot hold.
int64_t square(int32_t k) { return static_cast<int64_t>(k) * k; }

// Whether column c is its stratum's first: the prefix sums over a
// stratum's columns start again there.
bool starts_stratum(const FrailtyRankTerms& t, int32_t c) { return t.column_stratum_start[c] == c; }

// Cholesky factor in place of the symmetric k x k matrix a (row-major, the
// lower triangle read and written): false when a pivot is not positive.
bool cholesky_in_place(double* a, int32_t k) {
  // Goes row by row: for the matrix 4, 2 / 2, 3 the first pivot is 2, the element below it 2 / 2 =
  // 1, and the second pivot sqrt(3 - 1). The upper triangle keeps its old values, so users of the
  // factor must read the lower one only. After a false return a is partly overwritten.
  for (int32_t j = 0; j < k; ++j) {
    double* row_j = a + static_cast<int64_t>(j) * k;
    const double original = row_j[j];
    double d = original;
    for (int32_t m = 0; m < j; ++m) d -= row_j[m] * row_j[m];
    // Written as negated comparisons so that a NaN also ends in false.
    if (!(original > 0) || !(d > kPivotFraction * original)) return false;
    const double pivot = std::sqrt(d);
    row_j[j] = pivot;
    for (int32_t i = j + 1; i < k; ++i) {
      double* row_i = a + static_cast<int64_t>(i) * k;
      double sum = row_i[j];
      for (int32_t m = 0; m < j; ++m) sum -= row_i[m] * row_j[m];
      row_i[j] = sum / pivot;
    }
  }
  return true;
}

// x = (L L')^-1 x for the lower factor L (row-major k x k).
void cholesky_solve(const double* l, int32_t k, double* x) {
  // Forward substitution with L, then back substitution with L', which reads column i of L from
  // the rows below i.
  for (int32_t i = 0; i < k; ++i) {
    const double* row = l + static_cast<int64_t>(i) * k;
    double sum = x[i];
    for (int32_t m = 0; m < i; ++m) sum -= row[m] * x[m];
    x[i] = sum / row[i];
  }
  for (int32_t i = k - 1; i >= 0; --i) {
    double sum = x[i];
    for (int32_t m = i + 1; m < k; ++m) sum -= l[static_cast<int64_t>(m) * k + i] * x[m];
    x[i] = sum / l[static_cast<int64_t>(i) * k + i];
  }
}

// out = U' D^-power U (k x k, row-major): each frailty's records merged by
// column, every pair of its columns added at the pair's corner, then prefix
// sums along both directions within each stratum's columns, and the
// columns' scales.
void pair_products(const LowRankHessian& h, int32_t power, double* out) {
  const FrailtyRankTerms& t = *h.terms;
  const int32_t k = h.k;
  std::fill_n(out, square(k), 0.0);
  // Only neighbouring records of one column are merged. Equal columns further apart would still
  // give the right sums through the pair loop, but count could then outgrow the k places of the
  // merged arrays.
  for (int32_t g = 0; g < h.q; ++g) {
    int32_t count = 0;
    for (int32_t at = h.cluster_start[g]; at < h.cluster_start[g + 1]; ++at) {
      const int32_t i = h.cluster_records[at];
      const int32_t c = t.record_column[i];
      if (count > 0 && h.merged_columns[count - 1] == c) {
        h.merged_risk[count - 1] += t.record_risk[i];
      } else {
        assert(count < k);
        h.merged_columns[count] = c;
        h.merged_risk[count++] = t.record_risk[i];
      }
    }
    const double weight = 1.0 / std::pow(h.diagonal[g], power);
    for (int32_t a = 0; a < count; ++a) {
      const double ra = weight * h.merged_risk[a];
      double* row = out + static_cast<int64_t>(h.merged_columns[a]) * k;
      for (int32_t b = 0; b < a; ++b) {
        const double v = ra * h.merged_risk[b];
        row[h.merged_columns[b]] += v;
        out[static_cast<int64_t>(h.merged_columns[b]) * k + h.merged_columns[a]] += v;
      }
      row[h.merged_columns[a]] += ra * h.merged_risk[a];
    }
  }
  // The sums turn products of single columns into products of running totals. One frailty with
  // risks 2 and 3 in two columns of a stratum and weight 1 gives 4, 6 / 6, 9; summing across gives
  // 4, 10 / 6, 15, and summing down 4, 10 / 10, 25, the products of the totals 2 and 5.
  for (int32_t r = 0; r < k; ++r) {
    double* row = out + static_cast<int64_t>(r) * k;
    for (int32_t c = 1; c < k; ++c)
      if (!starts_stratum(t, c)) row[c] += row[c - 1];
  }
  // Rows go upwards in r, so the row above already holds its full sum when it is added.
  for (int32_t r = 1; r < k; ++r) {
    if (starts_stratum(t, r)) continue;
    double* row = out + static_cast<int64_t>(r) * k;
    const double* above = row - k;
    for (int32_t c = 0; c < k; ++c) row[c] += above[c];
  }
  for (int32_t r = 0; r < k; ++r) {
    double* row = out + static_cast<int64_t>(r) * k;
    for (int32_t c = 0; c < k; ++c) row[c] *= h.scale[r] * h.scale[c];
  }
}

// trace(G^-1 M) of the symmetric k x k matrix m, and G^-1 M itself column
// by column into `columns` when given (column c at row c).
double trace_against_core(const LowRankHessian& h, const double* m, double* columns) {
  // Row c of m serves as its column c, which is why m must be symmetric. Without `columns` each
  // solution overwrites the last in h.column_work, and only its diagonal element is kept.
  const int32_t k = h.k;
  double trace = 0;
  for (int32_t c = 0; c < k; ++c) {
    double* x = columns != nullptr ? columns + static_cast<int64_t>(c) * k : h.column_work;
    std::copy_n(m + static_cast<int64_t>(c) * k, k, x);
    cholesky_solve(h.core, k, x);
    trace += x[c];
  }
  return trace;
}

// S^-1 (p x p, full) from S's factor.
void schur_inverse(const LowRankHessian& h, double* out) {
  const int32_t p = h.p;
  // The unit vector lies behind the first four p x p squares of fixed_work, which the callers use
  // for their own matrices, `out` among them.
  double* e = h.fixed_work + 4 * square(p);
  for (int32_t j = 0; j < p; ++j) {
    std::fill_n(e, p, 0.0);
    e[j] = 1.0;
    cholesky_solve(h.schur, p, e);
    for (int32_t i = 0; i < p; ++i) out[static_cast<int64_t>(i) * p + j] = e[i];
  }
}

// out = sum_g weight_g a[g][.] b[g][.]' (p x p) of two q x p arrays; a
// null weight weighs every frailty 1.
void cross_product(const LowRankHessian& h, const double* a, const double* b, const double* weight, double* out) {
  const int32_t p = h.p;
  std::fill_n(out, square(p), 0.0);
  for (int32_t g = 0; g < h.q; ++g) {
    const double w = weight != nullptr ? weight[g] : 1.0;
    const double* ra = a + static_cast<int64_t>(g) * p;
    const double* rb = b + static_cast<int64_t>(g) * p;
    for (int32_t i = 0; i < p; ++i)
      for (int32_t j = 0; j < p; ++j) out[static_cast<int64_t>(i) * p + j] += w * ra[i] * rb[j];
  }
}

// trace(a b) of two p x p matrices, and trace(a b a b) when `twice`.
double trace_of_product(const double* a, const double* b, int32_t p, double* work, bool twice) {
  // The product is formed in full in `work`, which must not overlap a or b. The trace of its
  // square then needs only the sum of element (i,j) times element (j,i), without a second
  // multiplication.
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j < p; ++j) {
      double sum = 0;
      for (int32_t m = 0; m < p; ++m) sum += a[static_cast<int64_t>(i) * p + m] * b[static_cast<int64_t>(m) * p + j];
      work[static_cast<int64_t>(i) * p + j] = sum;
    }
  double trace = 0;
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j < p; ++j)
      trace += twice ? work[static_cast<int64_t>(i) * p + j] * work[static_cast<int64_t>(j) * p + i]
                     : (j == i ? work[static_cast<int64_t>(i) * p + i] : 0.0);
  return trace;
}

// U'v (k values into h.column_work) of q values v.
void project_on_columns(const LowRankHessian& h, const double* v) {
  // U is never stored: its element (g, c) is the scale of c times the risks of g's records in c's
  // stratum up to column c. Adding the records by column and then taking prefix sums costs records
  // + k steps instead of q * k. Whatever was in h.column_work is lost.
  const FrailtyRankTerms& t = *h.terms;
  double* u = h.column_work;
  std::fill_n(u, h.k, 0.0);
  for (int64_t i = 0; i < t.records; ++i) u[t.record_column[i]] += t.record_risk[i] * v[t.record_frailty[i]];
  for (int32_t c = 1; c < h.k; ++c)
    if (!starts_stratum(t, c)) u[c] += u[c - 1];
  for (int32_t c = 0; c < h.k; ++c) u[c] *= h.scale[c];
}

// w'Cw = w'Dw - |U'w|^2.
double frailty_block_form(const LowRankHessian& h, const double* w) {
  double sum = 0;
  for (int32_t g = 0; g < h.q; ++g) sum += h.diagonal[g] * w[g] * w[g];
  project_on_columns(h, w);
  for (int32_t c = 0; c < h.k; ++c) sum -= h.column_work[c] * h.column_work[c];
  return sum;
}

}  // namespace

// Must stay in step with attach_low_rank_storage, which cuts its arrays from one block of this
// size. Of the six p x p squares two hold `fixed` and `schur`; the other four begin fixed_work,
// followed by its vectors of length p.
int64_t low_rank_doubles(int32_t p, int32_t q, int32_t k) {
  return 4 * q + 3 * k + 3 * square(k) + 2 * static_cast<int64_t>(q) * p + 6 * square(p) + 2 * p + 1;
}

// The parts are cluster_start with q + 1 entries, merged_columns with k and cluster_records with
// one for each record.
int64_t low_rank_ints(int32_t q, int32_t k, int64_t records) { return q + 1 + k + records; }

// The pointers only refer into the caller's two blocks, which must outlive h. Here k is the
// largest number of columns there is room for; the number in use is set at each factorization.
void attach_low_rank_storage(LowRankHessian* h, int32_t p, int32_t q, int32_t k, double* doubles, int32_t* ints) {
  h->p = p;
  h->q = q;
  h->k_room = k;
  h->diagonal = doubles;
  h->scale = h->diagonal + q;
  h->core = h->scale + k;
  h->fixed = h->core + square(k);
  h->coupling = h->fixed + square(p);
  h->solved = h->coupling + static_cast<int64_t>(q) * p;
  h->schur = h->solved + static_cast<int64_t>(q) * p;
  h->pair_sums = h->schur + square(p);
  h->second = h->pair_sums + square(k);
  h->column_work = h->second + square(k);
  h->merged_risk = h->column_work + k;
  h->frailty_work = h->merged_risk + k;
  h->fixed_work = h->frailty_work + 2 * q;
  h->cluster_start = ints;
  h->merged_columns = h->cluster_start + q + 1;
  h->cluster_records = h->merged_columns + k;
}

// Splits the Hessian into the fixed effects' block A, the coupling B and the frailties' block C =
// D - U U'. It factors G = I - U' D^-1 U and then S = A - B' C^-1 B, which the other functions
// here work from. The frailties' own block in `packed` is not read; it comes from the terms and
// the curvature. On false h is only partly filled and must not be used for solves.
bool factor_low_rank_hessian(LowRankHessian* h, const FrailtyRankTerms* terms, const double* packed,
                             const double* curvature) {
  const int32_t p = h->p, q = h->q, k = terms->columns;
  assert(k <= h->k_room);
  h->terms = terms;
  h->k = k;
  // delta_g: the a of the groups each record is at risk for.
  double* a_after = h->column_work;
  // Running sums from the back that start again at each stratum's end: a of 1, 2, 3 in one stratum
  // gives 6, 5, 3. They sit in column_work, so they must be used up before the first projection on
  // the columns.
  for (int32_t c = k - 1; c >= 0; --c)
    a_after[c] = terms->column_a[c] + (c + 1 < k && !starts_stratum(*terms, c + 1) ? a_after[c + 1] : 0.0);
  std::copy_n(curvature, q, h->diagonal);
  // A counting sort of the records by frailty. Counts go one place up, so that the running sums
  // give each frailty's start, and records of one frailty keep their order.
  std::fill_n(h->cluster_start, q + 1, 0);
  for (int64_t i = 0; i < terms->records; ++i) {
    const int32_t g = terms->record_frailty[i];
    h->diagonal[g] += terms->record_risk[i] * a_after[terms->record_column[i]];
    ++h->cluster_start[g + 1];
  }
  for (int32_t g = 0; g < q; ++g) h->cluster_start[g + 1] += h->cluster_start[g];
  for (int64_t i = 0; i < terms->records; ++i) {
    const int32_t g = terms->record_frailty[i];
    h->cluster_records[h->cluster_start[g]++] = static_cast<int32_t>(i);
  }
  // Filling moved each start to its frailty's end, so the entries are shifted back by one. With 2
  // and 1 records the starts 0, 2, 3 became 2, 3, 3 and return to 0, 2, 3.
  for (int32_t g = q; g > 0; --g) h->cluster_start[g] = h->cluster_start[g - 1];
  h->cluster_start[0] = 0;
  // The root goes into each column of U, so that products of two columns carry the full weight. A
  // negative column_c gives a NaN, which the Cholesky factorization below rejects.
  for (int32_t c = 0; c < k; ++c) h->scale[c] = std::sqrt(terms->column_c[c]);

  pair_products(*h, 1, h->core);
  for (int64_t e = 0; e < square(k); ++e) h->core[e] = -h->core[e];
  for (int32_t c = 0; c < k; ++c) h->core[static_cast<int64_t>(c) * k + c] += 1.0;
  // With a positive diagonal D, C is positive definite exactly when this core is, so the k x k
  // test decides for the q x q block.
  if (!cholesky_in_place(h->core, k)) return false;

  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j)
      h->fixed[static_cast<int64_t>(i) * p + j] = h->fixed[static_cast<int64_t>(j) * p + i] = packed[packed_index(i, j)];
  // The fixed effects come first in the packed order, so frailty g is row p + g and the column
  // index stays the smaller one.
  for (int32_t g = 0; g < q; ++g)
    for (int32_t j = 0; j < p; ++j) h->coupling[static_cast<int64_t>(g) * p + j] = packed[packed_index(p + g, j)];
  double* column = h->frailty_work;
  double* solved = h->frailty_work + q;
  // Y = C^-1 B, one fixed effect at a time. The arrays hold a row for each frailty, so a column is
  // gathered, solved and put back. This needs the core's factor from above.
  for (int32_t j = 0; j < p; ++j) {
    for (int32_t g = 0; g < q; ++g) column[g] = h->coupling[static_cast<int64_t>(g) * p + j];
    solve_frailty_block(*h, column, solved);
    for (int32_t g = 0; g < q; ++g) h->solved[static_cast<int64_t>(g) * p + j] = solved[g];
  }
  // First B'Y, then the difference from A over it. Only the lower triangle is read while both
  // halves are written, which makes S exactly symmetric despite rounding.
  cross_product(*h, h->coupling, h->solved, nullptr, h->schur);
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const double v = h->fixed[static_cast<int64_t>(i) * p + j] - h->schur[static_cast<int64_t>(i) * p + j];
      h->schur[static_cast<int64_t>(i) * p + j] = v;
      h->schur[static_cast<int64_t>(j) * p + i] = v;
    }
  return cholesky_in_place(h->schur, p);
}

// The Woodbury identity: C^-1 v = D^-1 v + D^-1 U G^-1 U' D^-1 v, so only the k x k core is
// solved. Overwrites h.column_work, which therefore must not be passed as v or out.
void solve_frailty_block(const LowRankHessian& h, const double* v, double* out) {
  const FrailtyRankTerms& t = *h.terms;
  const int32_t k = h.k;
  for (int32_t g = 0; g < h.q; ++g) out[g] = v[g] / h.diagonal[g];
  project_on_columns(h, out);
  double* u = h.column_work;
  cholesky_solve(h.core, k, u);
  for (int32_t c = 0; c < k; ++c) u[c] *= h.scale[c];
  // Multiplying by U reverses the prefix sums: a record in column c counts in c and the later
  // columns of its stratum, so it needs the sum from c to the stratum's end.
  for (int32_t c = k - 2; c >= 0; --c)
    if (!starts_stratum(t, c + 1)) u[c] += u[c + 1];
  for (int64_t i = 0; i < t.records; ++i) {
    const int32_t g = t.record_frailty[i];
    out[g] += t.record_risk[i] * u[t.record_column[i]] / h.diagonal[g];
  }
}

// Solves H step = gradient by block elimination, the fixed effects first in both vectors. It needs
// a factorization that returned true.
void solve_low_rank_newton(LowRankHessian& h, const double* gradient, double* step) {
  const int32_t p = h.p, q = h.q;
  solve_frailty_block(h, gradient + p, step + p);
  for (int32_t j = 0; j < p; ++j) step[j] = gradient[j];
  for (int32_t g = 0; g < q; ++g)
    for (int32_t j = 0; j < p; ++j) step[j] -= h.coupling[static_cast<int64_t>(g) * p + j] * step[p + g];
  // Until here the first p places hold g1 - B' C^-1 g2; the solve with S turns them into the fixed
  // effects' step, which the correction of the frailties below needs.
  cholesky_solve(h.schur, p, step);
  for (int32_t g = 0; g < q; ++g)
    for (int32_t j = 0; j < p; ++j) step[p + g] -= h.solved[static_cast<int64_t>(g) * p + j] * step[j];
}

// Sums up C^-1 and the frailties' block of H^-1, which is C^-1 + Y S^-1 Y', without forming either
// q x q matrix. The norms are squared Frobenius norms; without `norms` they keep their initial
// values and the extra solves are saved.
FrailtyBlockSummary summarise_frailty_block(LowRankHessian& h, bool norms) {
  const int32_t p = h.p, q = h.q, k = h.k;
  FrailtyBlockSummary s{};
  double reciprocal = 0, reciprocal_square = 0;
  for (int32_t g = 0; g < q; ++g) {
    s.log_determinant += std::log(h.diagonal[g]);
    reciprocal += 1.0 / h.diagonal[g];
    reciprocal_square += 1.0 / (h.diagonal[g] * h.diagonal[g]);
  }
  // |D - U U'| = |D| |G|, and the core holds G's Cholesky factor, so each pivot's logarithm counts
  // twice.
  for (int32_t c = 0; c < k; ++c) s.log_determinant += 2 * std::log(h.core[static_cast<int64_t>(c) * k + c]);
  // X = G^-1 U' D^-2 U, column by column in `second`.
  pair_products(h, 2, h.pair_sums);
  // The trace of C^-1 is that of D^-1 plus the trace of X. The columns of X are kept in `second`
  // for the norms, since pair_sums is filled anew there.
  s.trace_inverse = reciprocal + trace_against_core(h, h.pair_sums, h.second);
  double* inverse = h.fixed_work;
  double* products = inverse + square(p);
  double* work = products + square(p);
  schur_inverse(h, inverse);
  cross_product(h, h.solved, h.solved, nullptr, products);
  // trace(Y S^-1 Y') equals trace(S^-1 Y'Y), which needs only p x p matrices.
  s.trace_covariance = s.trace_inverse + trace_of_product(inverse, products, p, work, false);
  if (!norms) return s;
  double twice = 0;
  // This is trace(X X). `second` holds X transposed, which leaves the trace unchanged.
  for (int32_t a = 0; a < k; ++a)
    for (int32_t b = 0; b < k; ++b) twice += h.second[static_cast<int64_t>(b) * k + a] * h.second[static_cast<int64_t>(a) * k + b];
  pair_products(h, 3, h.pair_sums);
  // The square of D^-1 + D^-1 U G^-1 U' D^-1 has three parts: the sum of 1/d^2, twice the trace of
  // G^-1 U' D^-3 U, and trace(X X).
  s.norm_inverse = reciprocal_square + 2 * trace_against_core(h, h.pair_sums, nullptr) + twice;
  // ||C^-1 + Y S^-1 Y'||^2 = ||C^-1||^2 + 2 tr(S^-1 Y'C^-1 Y) + tr(S^-1 Y'Y S^-1 Y'Y).
  s.norm_covariance = s.norm_inverse + trace_of_product(inverse, products, p, work, true);
  double* column = h.frailty_work;
  double* solved = h.frailty_work + q;
  double* inner = work + square(p);  // Y' C^-1 Y, column by column
  for (int32_t j = 0; j < p; ++j) {
    for (int32_t g = 0; g < q; ++g) column[g] = h.solved[static_cast<int64_t>(g) * p + j];
    solve_frailty_block(h, column, solved);
    for (int32_t i = 0; i < p; ++i) {
      double sum = 0;
      for (int32_t g = 0; g < q; ++g) sum += h.solved[static_cast<int64_t>(g) * p + i] * solved[g];
      inner[static_cast<int64_t>(i) * p + j] = sum;
    }
  }
  s.norm_covariance += 2 * trace_of_product(inverse, inner, p, work, false);
  return s;
}

// Writes packed p x p blocks. The fixed effects' block of H^-1 is S^-1; the sandwich is that block
// of H^-1 (H - K) H^-1, with K the given curvature on the frailties' diagonal and zero elsewhere.
// It reduces to S^-1 - S^-1 Y'K Y S^-1. With p = 1, S^-1 = 0.5 and Y'K Y = 0.4 it is 0.5 - 0.1 =
// 0.4.
void fixed_blocks_of_inverse(LowRankHessian& h, const double* curvature, double* inverse, double* sandwich) {
  const int32_t p = h.p;
  double* s_inverse = h.fixed_work;
  double* weighted = s_inverse + square(p);
  double* left = weighted + square(p);
  schur_inverse(h, s_inverse);
  cross_product(h, h.solved, h.solved, curvature, weighted);
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j < p; ++j) {
      double sum = 0;
      for (int32_t m = 0; m < p; ++m) sum += s_inverse[static_cast<int64_t>(i) * p + m] * weighted[static_cast<int64_t>(m) * p + j];
      left[static_cast<int64_t>(i) * p + j] = sum;
    }
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double sum = 0;
      for (int32_t m = 0; m < p; ++m) sum += left[static_cast<int64_t>(i) * p + m] * s_inverse[static_cast<int64_t>(m) * p + j];
      inverse[packed_index(i, j)] = s_inverse[static_cast<int64_t>(i) * p + j];
      sandwich[packed_index(i, j)] = s_inverse[static_cast<int64_t>(i) * p + j] - sum;
    }
}

// x'Hx with the fixed effects first in x. It reads the unfactored blocks, so `fixed` must stay as
// the factorization stored it. The coupling counts twice, for B and for its transpose.
double whole_quadratic_form(LowRankHessian& h, const double* x) {
  const int32_t p = h.p;
  double sum = frailty_block_form(h, x + p);
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j < p; ++j) sum += x[i] * h.fixed[static_cast<int64_t>(i) * p + j] * x[j];
  for (int32_t g = 0; g < h.q; ++g)
    for (int32_t j = 0; j < p; ++j) sum += 2 * x[p + g] * h.coupling[static_cast<int64_t>(g) * p + j] * x[j];
  return sum;
}

// w'(C - B A^-1 B')w, whose matrix is the inverse of the frailties' block of H^-1. With v = B'w
// this is w'Cw - v'A^-1 v, so only A has to be factored.
double frailty_precision_form(LowRankHessian& h, const double* w) {
  const int32_t p = h.p;
  double* factor = h.fixed_work;
  double* v = factor + square(p);
  std::fill_n(v, p, 0.0);
  for (int32_t g = 0; g < h.q; ++g)
    for (int32_t j = 0; j < p; ++j) v[j] += h.coupling[static_cast<int64_t>(g) * p + j] * w[g];
  double sum = frailty_block_form(h, w);
  if (p == 0) return sum;
  // A copy is factored because whole_quadratic_form still reads h.fixed.
  std::copy_n(h.fixed, square(p), factor);
  // A is positive definite with H: S = A - B'C^-1 B factored.
  const bool factored = cholesky_in_place(factor, p);
  assert(factored);
  (void)factored;
  double* solved = v + p;
  std::copy_n(v, p, solved);
  cholesky_solve(factor, p, solved);
  for (int32_t j = 0; j < p; ++j) sum -= v[j] * solved[j];
  return sum;
}

// Element g is 1/d + |L^-1 U'e_g|^2 / d^2 + y'S^-1 y, with L the core's factor and y row g of Y.
// For d = 2, a squared norm of 0.4 and a last term of 0.05 that is 0.5 + 0.1 + 0.05 = 0.65.
void frailty_inverse_diagonal(LowRankHessian& h, double* out) {
  const FrailtyRankTerms& t = *h.terms;
  const int32_t p = h.p, k = h.k;
  double* s_inverse = h.fixed_work;
  schur_inverse(h, s_inverse);
  double* u = h.column_work;
  for (int32_t g = 0; g < h.q; ++g) {
    // L^-1 U'e_g: frailty g's entries summed along its stratum's columns.
    std::fill_n(u, k, 0.0);
    // cluster_records gives just this frailty's records; projecting a unit vector would pass over
    // the records of every frailty for each g.
    for (int32_t at = h.cluster_start[g]; at < h.cluster_start[g + 1]; ++at) {
      const int32_t i = h.cluster_records[at];
      u[t.record_column[i]] += t.record_risk[i];
    }
    for (int32_t c = 1; c < k; ++c)
      if (!starts_stratum(t, c)) u[c] += u[c - 1];
    double norm = 0;
    // Forward substitution in place: u[i] is scaled only when its turn comes, while the entries
    // before it are already solved. The back substitution is not needed, since the squared length
    // of L^-1 U'e_g is the quadratic form in G^-1.
    for (int32_t i = 0; i < k; ++i) {
      const double* row = h.core + static_cast<int64_t>(i) * k;
      double sum = u[i] * h.scale[i];
      for (int32_t m = 0; m < i; ++m) sum -= row[m] * u[m];
      u[i] = sum / row[i];
      norm += u[i] * u[i];
    }
    const double d = h.diagonal[g];
    const double* y = h.solved + static_cast<int64_t>(g) * p;
    double fixed_part = 0;
    for (int32_t i = 0; i < p; ++i)
      for (int32_t j = 0; j < p; ++j) fixed_part += y[i] * s_inverse[static_cast<int64_t>(i) * p + j] * y[j];
    out[g] = 1 / d + norm / (d * d) + fixed_part;
  }
}
