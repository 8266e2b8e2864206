// The reference-BLAS routines the library calls, with 32-bit integers and
// every argument passed by address.
#pragma once

extern "C" {
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y,
            const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
}
