// The inverse of a lower triangular factor, X = L^-1, its cross-product X'X
// (the inverse of L L'), both in place and in blocks, and the log
// determinant of the factored matrix. Mode 1 (upper factors) runs on a full
// copy holding the transpose.
//
// Inverse. The lower block pairs (i, e) are numbered by block rows from the
// last, i = m-1 .. 0, and within a row e = i .. 0, and shared out
// cyclically. Pair (i, i) inverts its diagonal block (LAPACK's DTRTRI);
// pair (i, e), e < i, forms
//   X(i, e) = -(X(i, i) L(i, e) + sum_{e < j < i} X(i, j) L(j, e)) L(e, e)^-1
// (DTRMM, DGEMM over j = i-1 .. e+1, DTRSM). A pair waits for the pair
// below it in its block column, so each block column is formed from the
// bottom up and L(j, e) is still the factor when X(i, e) reads it.
//
// Cross-product. The pairs (f, e), e <= f, numbered by block rows f = 0 ..
// m-1 and e = 0 .. f, form M(f, e) = sum_{i >= f} X(i, f)' X(i, e): the
// diagonal pair with LAPACK's DLAUUM and DSYRK, the others with DTRMM and
// DGEMM. The counter of (f, e) reaches f when every pair that reads X(f, e)
// before it is overwritten has done so: each pair raises the counter of
// every block it has read, once that read is over (the pairs (f, e), e < f,
// read X(i, f) in their products after the diagonal pair (f, f) may have
// begun).
#include <cmath>
#include <cstring>

#include "numeric/dense_blocks.h"
#include "host/fp_exception_report.h"

namespace {

struct TriangularTask {
  DenseTaskHeader header;
  double* a;
  int32_t ld;
  BlockPartition blocks;
  int64_t* pair_counters;    // m x m, (r, c) at r + c m
  int64_t* abandon;
};

int64_t* counter(const TriangularTask& t, int32_t r, int32_t c) {
  return &t.pair_counters[r + static_cast<int64_t>(c) * t.blocks.m];
}

bool invert_pair(TriangularTask& t, int32_t i, int32_t e) {
  const BlockPartition& p = t.blocks;
  const BlockBlas blas{t.header.blas};
  const int32_t wi = p.size(i), nb = p.nb;
  if (i < p.m - 1 && !wait_for_counter(counter(t, i + 1, e), 1, t.abandon)) return false;
  if (e == i) {
    invert_triangular_kernel(wi, block_at(t.a, t.ld, p, i, i), t.ld, blas);
    raise_counter(counter(t, i, i), 1);
    return true;
  }
  if (!wait_for_counter(counter(t, i, i), 1, t.abandon)) return false;
  double* target = block_at(t.a, t.ld, p, i, e);
  blas.trmm('L', 'L', 'N', 'N', wi, nb, 1.0, block_at(t.a, t.ld, p, i, i), t.ld, target, t.ld);
  for (int32_t j = i - 1; j > e; --j) {
    if (!wait_for_counter(counter(t, i, j), 1, t.abandon)) return false;
    blas.gemm('N', 'N', wi, nb, nb, 1.0, block_at(t.a, t.ld, p, i, j), t.ld, block_at(t.a, t.ld, p, j, e), t.ld, 1.0,
              target, t.ld);
  }
  blas.trsm('R', 'L', 'N', 'N', wi, nb, -1.0, block_at(t.a, t.ld, p, e, e), t.ld, target, t.ld);
  raise_counter(counter(t, i, e), 1);
  return true;
}

int32_t invert_worker(void* task) {
  auto& t = *static_cast<TriangularTask*>(task);
  const int32_t w = t.header.worker, threads = t.header.threads;
  int32_t number = 0;
  for (int32_t i = t.blocks.m - 1; i >= 0; --i)
    for (int32_t e = i; e >= 0; --e, ++number)
      if (number % threads == w && !invert_pair(t, i, e)) return kDenseJoinFailed;
  return kDenseSuccess;
}

bool crossproduct_pair(TriangularTask& t, int32_t f, int32_t e) {
  const BlockPartition& p = t.blocks;
  const BlockBlas blas{t.header.blas};
  const int32_t wf = p.size(f), nb = p.nb;
  if (!wait_for_counter(counter(t, f, e), f, t.abandon)) return false;
  double* target = block_at(t.a, t.ld, p, f, e);
  if (e == f) {
    triangular_crossproduct_kernel(wf, target, t.ld, blas);
    for (int32_t i = f + 1; i < p.m; ++i) {
      blas.syrk('L', 'T', nb, p.size(i), 1.0, block_at(t.a, t.ld, p, i, f), t.ld, 1.0, target, t.ld);
      raise_counter(counter(t, i, f), 1);
    }
    return true;
  }
  blas.trmm('L', 'L', 'T', 'N', wf, nb, 1.0, block_at(t.a, t.ld, p, f, f), t.ld, target, t.ld);
  raise_counter(counter(t, f, f), 1);
  for (int32_t i = f + 1; i < p.m; ++i) {
    blas.gemm('T', 'N', nb, nb, p.size(i), 1.0, block_at(t.a, t.ld, p, i, f), t.ld, block_at(t.a, t.ld, p, i, e), t.ld,
              1.0, target, t.ld);
    raise_counter(counter(t, i, f), 1);
    raise_counter(counter(t, i, e), 1);
  }
  return true;
}

int32_t crossproduct_worker(void* task) {
  auto& t = *static_cast<TriangularTask*>(task);
  const int32_t w = t.header.worker, threads = t.header.threads;
  int32_t number = 0;
  for (int32_t f = 0; f < t.blocks.m; ++f)
    for (int32_t e = 0; e <= f; ++e, ++number)
      if (number % threads == w && !crossproduct_pair(t, f, e)) return kDenseJoinFailed;
  return kDenseSuccess;
}

int32_t run_triangular(int32_t n, int32_t nb, int32_t ld, double* a, DenseContext* context, DenseWorkerFn worker) {
  const BlockPartition p(n, nb);
  if (p.m == 1) {
    const BlockBlas kernels{&blas()};
    if (worker == &invert_worker)
      invert_triangular_kernel(n, a, ld, kernels);
    else
      triangular_crossproduct_kernel(n, a, ld, kernels);
    return kDenseSuccess;
  }
  const int32_t threads = dense_thread_count(context, p.m);
  const int64_t pairs = static_cast<int64_t>(p.m) * p.m;
  auto* counters = static_cast<int64_t*>(dense_allocate(context, (pairs + 1) * 8));
  auto* tasks = static_cast<TriangularTask*>(dense_allocate(context, threads * int64_t{sizeof(TriangularTask)}));
  int32_t status = kDenseNoMemory;
  if (counters != nullptr && tasks != nullptr) {
    std::memset(counters, 0, (pairs + 1) * sizeof(int64_t));
    for (int32_t k = 0; k < threads; ++k) tasks[k] = TriangularTask{{}, a, ld, p, counters, counters + pairs};
    status = run_dense_tasks(context, threads, worker, tasks, sizeof(TriangularTask), counters + pairs);
    for (int32_t k = 0; k < threads && status == kDenseSuccess; ++k) status = tasks[k].header.status;
  }
  dense_free(context, tasks);
  dense_free(context, counters);
  return status;
}

// Mode 1 on a full copy holding the transpose: the lower operation on L =
// U' gives (U^-1)' and U U' = L'L, written back transposed.
int32_t run_on_full_copy(int32_t n, int32_t nb, double* a, DenseContext* context, DenseWorkerFn worker) {
  const BlockPartition p(n, nb);
  auto* full = static_cast<double*>(dense_allocate(context, static_cast<int64_t>(n) * n * 8));
  if (full == nullptr) return kDenseNoMemory;
  block_packed_to_full_lower(p, a, full);
  const int32_t status = run_triangular(n, nb, n, full, context, worker);
  if (status == kDenseSuccess) full_lower_to_block_packed(p, full, a);
  dense_free(context, full);
  return status;
}

int32_t run_by_mode(int32_t n, int32_t mode, int32_t nb, int32_t ld, double* a, DenseContext* context,
                    DenseWorkerFn worker) {
  // The BLAS calls of the operation, on every thread, report what they raised.
  const MaskedBlasCall watch;
  if (n < 1) return kDenseSuccess;
  if (mode == kDenseFull) return run_triangular(n, nb, ld, a, context, worker);
  if (mode == kDenseBlockPacked) return run_on_full_copy(n, nb, a, context, worker);
  return kDenseInvalid;
}

}  // namespace

void invert_triangular_kernel(int32_t n, double* a, int32_t ld, const BlockBlas& blas) {
  int info = 0;
  const char lower = 'L', non_unit = 'N';
  blas.r->dtrtri(&lower, &non_unit, &n, a, &ld, &info, 1, 1);
}

void triangular_crossproduct_kernel(int32_t n, double* a, int32_t ld, const BlockBlas& blas) {
  int info = 0;
  const char lower = 'L';
  blas.r->dlauum(&lower, &n, a, &ld, &info, 1);
}

int32_t invert_triangular_threaded(int32_t n, int32_t mode, int32_t nb, int32_t ld, double* a,
                                   DenseContext* context) {
  return run_by_mode(n, mode, nb, ld, a, context, &invert_worker);
}

int32_t triangular_crossproduct_threaded(int32_t n, int32_t mode, int32_t nb, int32_t ld, double* a,
                                         DenseContext* context) {
  return run_by_mode(n, mode, nb, ld, a, context, &crossproduct_worker);
}

int32_t factor_log_determinant(int32_t n, int32_t mode, int32_t nb, int32_t ld, int32_t clear, double* a,
                               int32_t* count, char* status_text, double* log_determinant) {
  const BlockPartition p(n, nb);
  // Element (k, k), and the rest of column k below it (mode 0) or of row k
  // to its right (mode 1), through the blocks of its block row.
  auto diagonal = [&](int64_t k) -> double& {
    return mode == kDenseBlockPacked ? a[block_packed_index(p, k, k)] : *at(a, ld, k, k);
  };
  auto clear_beyond = [&](int64_t k) {
    for (int64_t i = k + 1; i < n; ++i) {
      if (mode == kDenseBlockPacked)
        a[block_packed_index(p, k, i)] = 0.0;
      else
        *at(a, ld, i, k) = 0.0;
    }
  };
  int32_t pivots = 0;
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    double& d = diagonal(k);
    const bool marked = d == kDenseSingularMarker;
    if (marked) {
      if (clear == 1) {
        d = 0.0;
        clear_beyond(k);
      }
    } else {
      ++pivots;
      sum += std::log(d);
    }
    if (log_determinant != nullptr && sum >= kDenseSingularMarker) return kDenseOverflow;
    if (status_text != nullptr) status_text[k] = marked ? '0' : '1';
  }
  if (count != nullptr) *count = pivots;
  if (log_determinant != nullptr) *log_determinant = 2.0 * sum;
  return kDenseSuccess;
}
