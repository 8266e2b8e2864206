// The discrete Fourier transform of a real sequence, unnormalised, returned
// in the packed order the spectral estimates read.
#pragma once

#include <cstdint>

// Transforms the n real values in re. With X_k = sum_j x_j e^(s 2 pi i j k/n),
// s the sign of isn, on return:
//   re[0 .. n/2]            Re X_0 .. Re X_(n/2)
//   re[n/2 + 1 .. n - 1]    Im X_1 .. Im X_(n - n/2 - 1)
//   im[0 .. n/2]            Im X_0 .. Im X_(n/2)
// (n/2 rounded down). Returns 0, or 1 when n is below 2, FFTW cannot be
// loaded or the transform cannot be planned.
int32_t fft_mixed_radix(double* re, double* im, int32_t n, int32_t isn);
