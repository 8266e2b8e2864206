// What the dense engine's operations share: the partition of an order into
// blocks, the BLAS calls on blocks of a column-major matrix, the counters
// the workers publish their blocks with, and the running of one operation's
// tasks on the context's worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/blas_library.h"
#include "numeric/dense_engine.h"

// Blocks of nb rows, the last one s rows: m = (n - 1)/nb + 1 blocks (one
// when nb < 1).
struct BlockPartition {
  int32_t n;
  int32_t nb;
  int32_t m;
  int32_t s;

  BlockPartition(int32_t order, int32_t block) : n(order) {
    nb = block < 1 || block > order ? order : block;
    m = nb < 1 ? 1 : (n - 1) / nb + 1;
    s = n - nb * (m - 1);
  }
  int32_t size(int32_t k) const { return k == m - 1 ? s : nb; }
  int64_t first(int32_t k) const { return static_cast<int64_t>(k) * nb; }
};

// A block-size rule: the block of the first bound the order does not
// exceed, the largest block beyond the last; never above the order.
struct OrderBound {
  int32_t order;
  int32_t block;
};
template <size_t N>
int32_t block_size_for(int32_t n, const OrderBound (&bounds)[N], int32_t largest) {
  for (const OrderBound& bound : bounds)
    if (n <= bound.order) return n < bound.block ? n : bound.block;
  return n < largest ? n : largest;
}

// Element (i, j) of a column-major matrix of leading dimension ld.
inline double* at(double* a, int32_t ld, int64_t i, int64_t j) { return a + i + j * static_cast<int64_t>(ld); }
// Block (r, c) of a matrix partitioned by `p`.
inline double* block_at(double* a, int32_t ld, const BlockPartition& p, int32_t r, int32_t c) {
  return at(a, ld, p.first(r), p.first(c));
}

// The BLAS calls of the blocks, by value.
struct BlockBlas {
  const BlasRoutines* r;

  void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
            double beta, double* c, int ldc) const {
    r->dgemm(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  }
  void symm(char side, char uplo, int m, int n, double alpha, const double* a, int lda, const double* b, int ldb,
            double beta, double* c, int ldc) const {
    r->dsymm(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  }
  void syrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda, double beta, double* c,
            int ldc) const {
    r->dsyrk(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
  }
  void trsm(char side, char uplo, char trans, char diag, int m, int n, double alpha, const double* a, int lda,
            double* b, int ldb) const {
    r->dtrsm(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  }
  void trmm(char side, char uplo, char trans, char diag, int m, int n, double alpha, const double* a, int lda,
            double* b, int ldb) const {
    r->dtrmm(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  }
  void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double beta,
            double* y, int incy) const {
    r->dgemv(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  }
};

// A counter the workers publish a block with: raised by an atomic add after
// the BLAS calls that wrote the block, read by spinning. A wait gives up
// when `abandon` reaches kAbandonMark.
inline constexpr int64_t kAbandonMark = 1000000;
void raise_counter(int64_t* counter, int64_t by);
int64_t read_counter(const int64_t* counter);
// Waits until *counter >= value; false when the operation was abandoned.
bool wait_for_counter(const int64_t* counter, int64_t value, const int64_t* abandon);

// The first fields of every task record of an operation.
struct DenseTaskHeader {
  int32_t worker;            // from 0; the calling thread runs the last
  int32_t threads;           // T'
  const BlasRoutines* blas;
  unsigned fp_control;       // the calling thread's, which the worker computes under
  int raised_flags;          // the floating-point flags the worker's share raised
  int32_t status;            // what the worker returned
};

using DenseWorkerFn = int32_t (*)(void* task);

// The threads an operation that could use `wanted` runs on: at most the
// worker pool's threads plus the calling thread (1 without a pool).
int32_t dense_thread_count(const DenseContext* context, int32_t wanted);

// Runs `threads` tasks at once, task i at tasks + i task_bytes (each
// beginning with a DenseTaskHeader that this fills), tasks 0 .. threads-2
// on the worker pool and the last on the calling thread, and joins them.
// The flags the workers raised are raised on the calling thread. When a
// task cannot be queued, `abandon` is raised to kAbandonMark so that the
// queued ones stop waiting. Returns 0, or kDenseJoinFailed when a task could
// not be queued or the join failed.
int32_t run_dense_tasks(DenseContext* context, int32_t threads, DenseWorkerFn worker, void* tasks, size_t task_bytes,
                        int64_t* abandon);

// Memory of the engine, from the context's allocator; null when refused.
void* dense_allocate(const DenseContext* context, int64_t bytes);
void dense_free(const DenseContext* context, void* block);

// Block-packed upper storage (mode 1) against full storage: element (r, c)
// with r <= c of the block-packed matrix, and the copies between the two
// (the full matrix holding the transpose in its lower triangle, so that the
// full-storage operations serve mode 1).
int64_t block_packed_index(const BlockPartition& p, int64_t r, int64_t c);
void block_packed_to_full_lower(const BlockPartition& p, const double* packed, double* full);
void full_lower_to_block_packed(const BlockPartition& p, const double* full, double* packed);

// The kernels on one diagonal block (full storage): the lower Cholesky
// factor with the engine's pivot rules (0, 5 or 8), the inverse of a lower
// triangle, and X'X of a lower X.
int32_t cholesky_kernel(int32_t n, double* a, int32_t ld, double tolerance, const double* tolerances, int32_t strict,
                        const BlockBlas& blas);
void invert_triangular_kernel(int32_t n, double* a, int32_t ld, const BlockBlas& blas);
void triangular_crossproduct_kernel(int32_t n, double* a, int32_t ld, const BlockBlas& blas);

// C := alpha op(A) op(B) + beta C on the lower (tri 'L') or upper ('U')
// triangle of the n x n matrix C only, diagonal included; op(A) is n x k.
// beta must be 0 or 1 (any other beta leaves C unchanged).
void gemm_triangle(char tri, char transa, char transb, int32_t n, int32_t k, double alpha, const double* a,
                   int32_t lda, const double* b, int32_t ldb, double beta, double* c, int32_t ldc,
                   const BlockBlas& blas);
// X(i, j) = X(j, i) for i < j: the lower triangle mirrored to the upper.
void mirror_lower_to_upper(int32_t n, double* x, int32_t ld);
