// The short decimal field read with the byte shuffles and multiply-adds of
// processors that have them (AVX2 with BMI1 and BMI2: every x86-64
// processor of the last ten years): the same numbers as read_short_decimal
// reads, and the same values, in about half the instructions. Its callers
// are compiled for those processors (kVectorTarget) and run only where
// vector_fields_supported() says so.
#pragma once

#include <array>
#include <cstdint>

#include "data/decimal_words.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLMA_DECIMAL_VECTORS 1
#include <immintrin.h>
#endif

namespace rt {

#if defined(TOLMA_DECIMAL_VECTORS)

#define TOLMA_VECTOR_TARGET __attribute__((target("avx2,bmi,bmi2")))

inline bool vector_fields_supported() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

// Bytes from the start of a field that read_short_decimal_vector may look
// at, whether or not they belong to the field.
inline constexpr int64_t kVectorFieldReach = 17;

// The most digits a short field holds, and the most bytes (with a point).
inline constexpr int64_t kShortDigits = 8;

// For each place of the point (0 to 8; the place past the digits for none)
// and count of digits (1 to 8), the shuffle that takes the digits of a
// field without the point into the first eight bytes, the last digit in
// the eighth and zeros before the first: byte j takes digit k = j - (8 -
// digits), which lies one byte further on from the point on; a negative
// index (top bit set) makes a zero.
struct DigitShuffles {
  std::array<std::array<std::array<int8_t, 16>, kShortDigits + 1>, kShortDigits + 1> masks{};
};

constexpr DigitShuffles make_digit_shuffles() {
  DigitShuffles shuffles;
  for (int point = 0; point <= kShortDigits; ++point)
    for (int digits = 1; digits <= kShortDigits; ++digits)
      for (int j = 0; j < 16; ++j) {
        const int k = j - (static_cast<int>(kShortDigits) - digits);
        shuffles.masks[static_cast<size_t>(point)][static_cast<size_t>(digits)][static_cast<size_t>(j)] =
            static_cast<int8_t>(k < 0 || k >= digits ? -1 : k + (k >= point ? 1 : 0));
      }
  return shuffles;
}

inline constexpr DigitShuffles kDigitShuffles = make_digit_shuffles();

// The bytes a short field is compared with, made once for many fields and
// kept in registers: hidden from the compiler (the empty statement may
// change them, as far as it knows), they are not made again for each field.
struct ShortFieldBytes {
  __m128i zero_digits;
  __m128i nines;
  __m128i points;
};

TOLMA_VECTOR_TARGET inline ShortFieldBytes short_field_bytes() {
  ShortFieldBytes bytes{_mm_set1_epi8('0'), _mm_set1_epi8(9), _mm_set1_epi8('.')};
  __asm__("" : "+x"(bytes.zero_digits), "+x"(bytes.nines), "+x"(bytes.points));
  return bytes;
}

// read_short_decimal's fields (at most eight digits with or without a
// point, an optional minus sign), where kVectorFieldReach bytes follow
// `first`, read from sixteen bytes at once (`compared` from
// short_field_bytes()): the bytes that are no digit
// must be one point at most, the shuffle for the point's place and the
// count of digits lines the digits up, and three multiply-adds join them,
// pairs, pairs of pairs and the two halves, into their value, which is
// divided by the power of ten of the digits after the point as there.
TOLMA_VECTOR_TARGET inline bool read_short_decimal_vector(const char* const first, const char* const last,
                                                          const char* const readable_end, double* value,
                                                          const ShortFieldBytes& compared) {
  if (readable_end - first < kVectorFieldReach) return false;
  const bool negative = *first == '-';
  const char* const p = first + static_cast<int>(negative);
  const int64_t length = last - p;
  if (static_cast<uint64_t>(length - 1) > static_cast<uint64_t>(kShortDigits)) return false;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i values = _mm_sub_epi8(bytes, compared.zero_digits);
  const auto digit_bytes =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, compared.nines), values)));
  const auto point_bytes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, compared.points)));
  const uint32_t others = _bzhi_u32(~digit_bytes, static_cast<uint32_t>(length));
  const auto point = static_cast<int64_t>(_tzcnt_u32(others | uint32_t{1} << length));
  const int64_t digits = length - static_cast<int64_t>(others != 0);
  // Every byte that is no digit is a point, there is one at most, and there
  // are 1 to 8 digits.
  if (((others & ~point_bytes) | _blsr_u32(others)) != 0 ||
      static_cast<uint64_t>(digits - 1) >= static_cast<uint64_t>(kShortDigits))
    return false;
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
      kDigitShuffles.masks[static_cast<size_t>(point)][static_cast<size_t>(digits)].data()));
  const __m128i lined_up = _mm_shuffle_epi8(values, shuffle);
  const __m128i pairs = _mm_maddubs_epi16(lined_up, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const __m128d magnitude = _mm_div_sd(_mm_cvtepi32_pd(eights), _mm_load_sd(&kExactPowersOfTen[digits - point]));
  // The sign bit is set in the vector, so that the value is stored from it.
  const __m128d sign = _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<int64_t>(static_cast<uint64_t>(negative) << 63)));
  _mm_store_sd(value, _mm_or_pd(magnitude, sign));
  return true;
}

#else

inline bool vector_fields_supported() { return false; }

#endif

}  // namespace rt
