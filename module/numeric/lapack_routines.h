// The LAPACK routines the numerical library calls (from the OpenBLAS build), with
// 32-bit integers and every argument passed by address. The trailing size
// arguments are the lengths of the character arguments.
#pragma once

#include <cstddef>

extern "C" {
void dsptrd_(const char* uplo, const int* n, double* ap, double* d, double* e, double* tau, int* info,
             size_t uplo_length);
void dsterf_(const int* n, double* d, double* e, int* info);
void dstein_(const int* n, const double* d, const double* e, const int* m, const double* w, const int* iblock,
             const int* isplit, double* z, const int* ldz, double* work, int* iwork, int* ifail, int* info);
void dopmtr_(const char* side, const char* uplo, const char* trans, const int* m, const int* n, const double* ap,
             const double* tau, double* c, const int* ldc, double* work, int* info, size_t side_length,
             size_t uplo_length, size_t trans_length);
}

// The Bunch-Kaufman factorisation of a packed symmetric matrix and its
// solve (the profile-likelihood limit search).
extern "C" {
void dsptrf_(const char* uplo, const int* n, double* ap, int* ipiv, int* info, size_t uplo_length);
void dsptrs_(const char* uplo, const int* n, const int* nrhs, const double* ap, const int* ipiv, double* b,
             const int* ldb, int* info, size_t uplo_length);
}
