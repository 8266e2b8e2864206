// Eigenvalues of a packed symmetric matrix (lower triangle by rows), with
// the eigenvectors of the m largest.
#pragma once

#include <cstdint>

// Doubles of work per unit of the order that symmetric_eigen needs.
inline constexpr int32_t kSymmetricEigenWorkPerOrder = 10;

enum SymmetricEigenStatus : int32_t {
  kEigenOk = 0,
  kEigenWeakVectors = -30,     // inverse iteration left a vector unconverged
  kEigenBadArguments = 99,
  kEigenValuesFailed = 98,
  kEigenClusterDeficient = 97,  // values valid, vectors not to be used
};

// n: order; a: the packed matrix, destroyed (it holds the Householder data
// of the reduction on return); values: n doubles, all eigenvalues in
// descending order; vectors: m blocks of n doubles, block j the unit
// eigenvector of values[j]; work: kSymmetricEigenWorkPerOrder * n doubles.
// The vectors of a cluster of equal eigenvalues are put into a canonical
// orthonormal basis (pivoted QR), and every vector is signed so that its
// component sum (or, for a sum near 0, its dominant component) is positive.
// Returns a SymmetricEigenStatus; callers take anything but 0 as no vector.
int32_t symmetric_eigen(int32_t n, double* a, double* values, int32_t m, double* vectors, double* work);

// Householder reduction of the packed matrix (destroyed) to the similar
// tridiagonal matrix: the diagonal in tridiagonal[0..n-1], the off-diagonal
// in tridiagonal[n..2n-1] with element n + k coupling rows k - 1 and k
// (element n is 0), and the reflector scalars behind them; 3n doubles.
void tridiag_reduce(int32_t n, double* a, double* tridiagonal);

// The canonical basis of clusters: consecutive eigenvalues closer than
// 1.110223024625157e-13 times the sum of the absolute elements of the
// tridiagonal matrix form a cluster, whose vectors (rows of X) are replaced
// by Q'X from Householder QR with column pivoting. scratch: 2n doubles and
// n 32-bit integers. Returns 0, or 1 when a cluster is rank-deficient.
int32_t eigen_cluster_basis(int32_t n, int32_t m, const double* tridiagonal, const double* values, double* vectors,
                            double* scratch, int32_t* order);
// The sign convention, and components at or below n * 1.110223024625157e-14
// in magnitude set to 0.
void eigen_normalize(int32_t n, int32_t m, double* vectors);
