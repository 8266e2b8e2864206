// The symmetric product R = A B A of two symmetric matrices of order n, in
// blocks, written over B.
//
// Phase 1 forms T = A B tile by tile into the work area W; phase 2 forms
// the lower tiles of R = T A into B. With m blocks, the m^2 tiles of T are
// shared out cyclically (tile q = I m + J to task q mod T'), then the
// m(m+1)/2 lower tiles of R, numbered column by column. Each tile is the
// sum over the blocks i = 0 .. m-1 in that order, so it does not depend on
// which task forms it.
//
// Only the lower triangles of A and B are read. The diagonal blocks are
// needed whole: tile (I, 0) first mirrors A(I, I) and raises counter A[I],
// tile (0, J) mirrors B(J, J) and raises counter B[J]. Every finished tile
// (I, J) raises A[I] and B[J] once more, so A[b] = m + 1 says row b of T is
// complete and B[u] = m + 1 that column u is. Tile (b, u) of R overwrites
// B(b, u), which only the tiles of T in columns u and b read: it waits for
// rows b and columns u and b of T.
//
// T's tiles are contiguous: tile (I, J), w_I x w_J, at J nb n + I nb w_J
// with leading dimension w_I.
#include <algorithm>
#include <cstring>

#include "numeric/dense_blocks.h"
#include "host/fp_exception_report.h"

namespace {

// The largest order computed as a single block, on one thread.
constexpr int32_t kSingleBlockOrder = 250;
// gemm_triangle forms blocks up to this order whole.
constexpr int32_t kTriangleLeafOrder = 32;

struct SandwichTask {
  DenseTaskHeader header;
  double* a;
  double* b;
  double* work;
  int64_t* counters;         // 2m: A's group, then B's
  int64_t* abandon;
  BlockPartition blocks;
  int32_t lda;
  int32_t ldb;
};

double* tile(const SandwichTask& t, int32_t i, int32_t j) {
  const BlockPartition& p = t.blocks;
  return t.work + static_cast<int64_t>(j) * p.nb * p.n + static_cast<int64_t>(i) * p.nb * p.size(j);
}

// Tile (I, J) of T = A B: the sum over i of A(I, i) B(i, J), A's blocks
// above the diagonal read transposed from below it, and B's likewise.
bool form_product_tile(SandwichTask& t, int32_t I, int32_t J) {
  const BlockPartition& p = t.blocks;
  const BlockBlas blas{t.header.blas};
  int64_t* a_ready = t.counters;
  int64_t* b_ready = t.counters + p.m;
  const int32_t wi = p.size(I), wj = p.size(J);
  if (J == 0) {
    mirror_lower_to_upper(wi, block_at(t.a, t.lda, p, I, I), t.lda);
    raise_counter(&a_ready[I], 1);
  }
  if (I == 0) {
    mirror_lower_to_upper(wj, block_at(t.b, t.ldb, p, J, J), t.ldb);
    raise_counter(&b_ready[J], 1);
  }
  double* out = tile(t, I, J);
  double beta = 0.0;
  for (int32_t i = 0; i < p.m; ++i, beta = 1.0) {
    const int32_t wk = p.size(i);
    if (i == I && !wait_for_counter(&a_ready[I], 1, t.abandon)) return false;
    if (i == J && !wait_for_counter(&b_ready[J], 1, t.abandon)) return false;
    const bool a_below = i <= I;  // A(I, i) stored as it is
    const double* a_block = a_below ? block_at(t.a, t.lda, p, I, i) : block_at(t.a, t.lda, p, i, I);
    if (i == J && a_below) {
      blas.symm('R', 'L', wi, wj, 1.0, block_at(t.b, t.ldb, p, J, J), t.ldb, a_block, t.lda, beta, out, wi);
      continue;
    }
    const bool b_below = i >= J;  // B(i, J) stored as it is
    const double* b_block = b_below ? block_at(t.b, t.ldb, p, i, J) : block_at(t.b, t.ldb, p, J, i);
    blas.gemm(a_below ? 'N' : 'T', b_below ? 'N' : 'T', wi, wj, wk, 1.0, a_block, t.lda, b_block, t.ldb, beta, out,
              wi);
  }
  raise_counter(&a_ready[I], 1);
  raise_counter(&b_ready[J], 1);
  return true;
}

// Tile (b, u), b >= u, of R = T A into B(b, u).
bool form_result_tile(SandwichTask& t, int32_t b, int32_t u) {
  const BlockPartition& p = t.blocks;
  const BlockBlas blas{t.header.blas};
  const int64_t* rows_done = t.counters;
  const int64_t* columns_done = t.counters + p.m;
  if (!wait_for_counter(&rows_done[b], p.m + 1, t.abandon) ||
      !wait_for_counter(&columns_done[u], p.m + 1, t.abandon) ||
      (b != u && !wait_for_counter(&columns_done[b], p.m + 1, t.abandon)))
    return false;
  const int32_t wb = p.size(b), wu = p.size(u);
  double* out = block_at(t.b, t.ldb, p, b, u);
  double beta = 0.0;
  for (int32_t i = 0; i < p.m; ++i, beta = 1.0) {
    const int32_t wk = p.size(i);
    const bool a_below = i >= u;  // A(i, u) stored as it is
    const double* a_block = a_below ? block_at(t.a, t.lda, p, i, u) : block_at(t.a, t.lda, p, u, i);
    const char ta = a_below ? 'N' : 'T';
    if (b == u)
      gemm_triangle('L', 'N', ta, wu, wk, 1.0, tile(t, u, i), wu, a_block, t.lda, beta, out, t.ldb, blas);
    else
      blas.gemm('N', ta, wb, wu, wk, 1.0, tile(t, b, i), wb, a_block, t.lda, beta, out, t.ldb);
  }
  return true;
}

int32_t sandwich_worker(void* task) {
  auto& t = *static_cast<SandwichTask*>(task);
  const int32_t w = t.header.worker, threads = t.header.threads, m = t.blocks.m;
  for (int32_t q = w; q < m * m; q += threads)
    if (!form_product_tile(t, q / m, q % m)) return kDenseJoinFailed;
  int32_t number = 0;
  for (int32_t u = 0; u < m; ++u)
    for (int32_t b = u; b < m; ++b, ++number)
      if (number % threads == w && !form_result_tile(t, b, u)) return kDenseJoinFailed;
  return kDenseSuccess;
}

int32_t effective_threads(int32_t n, int32_t mode, int32_t t) {
  int32_t threads = n < kSingleBlockOrder ? 1 : n < 350 ? std::min(t, 2) : n <= 650 ? std::min(t, 8) : t;
  if (threads > 16 && (n < 950 || (n < 1050 && mode == kDenseBlockPacked))) threads = 16;
  return threads;
}

int32_t sandwich_full(int32_t n, int32_t mode, int32_t nb, double* a, int32_t lda, double* b, int32_t ldb, double* w,
                      DenseContext* context) {
  const BlockPartition p(n, nb);
  const int32_t threads = dense_thread_count(context, std::min(effective_threads(n, mode, context->thread_count),
                                                               p.m * p.m));
  auto* counters = static_cast<int64_t*>(dense_allocate(context, (2 * p.m + 1) * int64_t{8}));
  auto* tasks = static_cast<SandwichTask*>(dense_allocate(context, threads * int64_t{sizeof(SandwichTask)}));
  int32_t status = kDenseNoMemory;
  if (counters != nullptr && tasks != nullptr) {
    std::memset(counters, 0, (2 * p.m + 1) * sizeof(int64_t));
    for (int32_t i = 0; i < threads; ++i)
      tasks[i] = SandwichTask{{}, a, b, w, counters, counters + 2 * p.m, p, lda, ldb};
    status = run_dense_tasks(context, threads, &sandwich_worker, tasks, sizeof(SandwichTask), counters + 2 * p.m);
    for (int32_t i = 0; i < threads && status == kDenseSuccess; ++i) status = tasks[i].header.status;
  }
  dense_free(context, tasks);
  dense_free(context, counters);
  return status;
}

}  // namespace

int32_t sandwich_block_size(int32_t n, int32_t mode, const DenseContext*) {
  if (n < kSingleBlockOrder) return n;
  static constexpr OrderBound kFull[] = {{1500, 136}, {3500, 232}, {7500, 464}, {21000, 768}};
  static constexpr OrderBound kBlockPacked[] = {{1500, 168}, {3500, 232}, {7500, 464}, {16000, 768}};
  constexpr int32_t kLargest = 1536;
  return mode == kDenseBlockPacked ? block_size_for(n, kBlockPacked, kLargest) : block_size_for(n, kFull, kLargest);
}

int32_t sandwich_product_threaded(int32_t n, int32_t mode, int32_t nb, double* a, int32_t lda, double* b,
                                  int32_t ldb, double* w, DenseContext* context) {
  // The BLAS calls of the operation, on every thread, report what they raised.
  const MaskedBlasCall watch;
  if (n < 1) return kDenseSuccess;
  if (mode == kDenseFull) return sandwich_full(n, mode, nb, a, lda, b, ldb, w, context);
  if (mode != kDenseBlockPacked) return kDenseInvalid;
  // Mode 1 runs on full copies of both matrices.
  const BlockPartition p(n, nb);
  const int64_t bytes = static_cast<int64_t>(n) * n * 8;
  auto* full_a = static_cast<double*>(dense_allocate(context, bytes));
  auto* full_b = static_cast<double*>(dense_allocate(context, bytes));
  int32_t status = kDenseNoMemory;
  if (full_a != nullptr && full_b != nullptr) {
    block_packed_to_full_lower(p, a, full_a);
    block_packed_to_full_lower(p, b, full_b);
    status = sandwich_full(n, mode, nb, full_a, n, full_b, n, w, context);
    if (status == kDenseSuccess) full_lower_to_block_packed(p, full_b, b);
  }
  dense_free(context, full_b);
  dense_free(context, full_a);
  return status;
}

void gemm_triangle(char tri, char transa, char transb, int32_t n, int32_t k, double alpha, const double* a,
                   int32_t lda, const double* b, int32_t ldb, double beta, double* c, int32_t ldc,
                   const BlockBlas& blas) {
  if (n <= 0 || (beta != 0.0 && beta != 1.0)) return;
  if (n <= kTriangleLeafOrder) {
    double product[kTriangleLeafOrder * kTriangleLeafOrder];
    blas.gemm(transa, transb, n, n, k, alpha, a, lda, b, ldb, 0.0, product, n);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t from = tri == 'L' ? j : 0, to = tri == 'L' ? n : j + 1;
      for (int32_t i = from; i < to; ++i) {
        double& target = *at(c, ldc, i, j);
        target = beta == 0.0 ? product[i + j * n] : target + product[i + j * n];
      }
    }
    return;
  }
  const int32_t p = n / 2, q = n - p;
  // Row r of op(A) and column r of op(B), where the second halves begin.
  const double* a_rest = transa == 'T' ? a + static_cast<int64_t>(p) * lda : a + p;
  const double* b_rest = transb == 'T' ? b + p : b + static_cast<int64_t>(p) * ldb;
  gemm_triangle(tri, transa, transb, p, k, alpha, a, lda, b, ldb, beta, c, ldc, blas);
  if (tri == 'L')
    blas.gemm(transa, transb, q, p, k, alpha, a_rest, lda, b, ldb, beta, c + p, ldc);
  else
    blas.gemm(transa, transb, p, q, k, alpha, a, lda, b_rest, ldb, beta, c + static_cast<int64_t>(p) * ldc, ldc);
  gemm_triangle(tri, transa, transb, q, k, alpha, a_rest, lda, b_rest, ldb, beta,
                c + p + static_cast<int64_t>(p) * ldc, ldc, blas);
}
