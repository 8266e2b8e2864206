// Loops over short contiguous arrays that are compiled twice, for
// processors with AVX2 and for the rest; the loader picks one. A loop marked
// so does its arithmetic elementwise (no sum is reordered), so both give the
// same bits. A build with TOLMA_PLAIN_LOAD (the sanitizer trees, whose
// runtimes are not set up yet when the loader picks) has one plain version.
#pragma once

//
// TOLMA_WIDEST_VECTOR_CLONES adds a third version for processors with
// AVX-512, for loops whose work is long arithmetic on each element (eight
// at a time there). AVX-512 brings fused multiply-add, so a file that uses
// it is built with -ffp-contract=off: all three versions give the same bits.
#if defined(__x86_64__) && !defined(TOLMA_PLAIN_LOAD)
#define TOLMA_WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define TOLMA_WIDEST_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TOLMA_WIDE_VECTOR_CLONES
#define TOLMA_WIDEST_VECTOR_CLONES
#endif
