#include "data/csv_chunk.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "missing_values.h"
#include "data/decimal_vectors.h"
#include "data/decimal_words.h"
#include "data/numeric_cell.h"
#include "variable_entry.h"

namespace rt {
namespace {

constexpr size_t kOutOfRangeTextLength = 40;

// Line ends (LF or CR) in `bytes`. Sixteen bytes are compared at a time
// while sixteen remain: each lane of a byte counter takes one from every
// match (a match is all ones), and the counters are summed before any can
// reach 256.
size_t line_end_count(std::string_view bytes) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  constexpr size_t kBlocksPerSum = 255;
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  while (i + 16 <= bytes.size()) {
    const size_t stop = std::min(bytes.size(), i + kBlocksPerSum * 16);
    __m128i counters = _mm_setzero_si128();
    for (; i + 16 <= stop; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      counters = _mm_sub_epi8(counters, _mm_or_si128(_mm_cmpeq_epi8(block, feed), _mm_cmpeq_epi8(block, ret)));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < bytes.size(); ++i) count += static_cast<size_t>((bytes[i] == '\n') | (bytes[i] == '\r'));
  return count;
}

// Records a stretch of `width` fields a record holds at most: one per line
// end (a CRLF counts twice), and one more; and no more than one per
// `width` - 1 bytes, for the commas between its fields, and one more.
size_t record_bound(std::string_view bytes, size_t width) {
  const size_t by_commas = width > 1 ? bytes.size() / (width - 1) : bytes.size();
  return std::min(line_end_count(bytes), by_commas) + 1;
}

// Bit i set when byte i of the `count` (at most 64) bytes at `p` ends a
// field: a comma or a line end, looked at one byte at a time.
uint64_t field_end_bits(const char* p, int64_t count) {
  uint64_t bits = 0;
  for (int64_t i = 0; i < count; ++i) bits |= static_cast<uint64_t>((p[i] == ',') | (p[i] == '\n') | (p[i] == '\r')) << i;
  return bits;
}

// The bits of the 64 bytes at `p` that end a field (commas and line ends),
// sixteen bytes at a time. The bytes compared with are made once and kept
// in registers (hidden from the compiler, they are not made again for
// each block).
#if defined(__SSE2__)
class SixteenByteEnds {
 public:
  SixteenByteEnds() : comma_(_mm_set1_epi8(',')), feed_(_mm_set1_epi8('\n')), ret_(_mm_set1_epi8('\r')) {
    __asm__("" : "+x"(comma_), "+x"(feed_), "+x"(ret_));
  }
  uint64_t operator()(const char* p) const {
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, comma_), _mm_cmpeq_epi8(block, feed_)),
                                        _mm_cmpeq_epi8(block, ret_));
      bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(ends))) << (16 * k);
    }
    return bits;
  }

 private:
  __m128i comma_;
  __m128i feed_;
  __m128i ret_;
};
#else
struct SixteenByteEnds {
  uint64_t operator()(const char* p) const { return field_end_bits(p, 64); }
};
#endif

#if defined(TOLMA_DECIMAL_VECTORS)
// The same, 32 bytes at a time, for the processors of the vector road.
class ThirtyTwoByteEnds {
 public:
  TOLMA_VECTOR_TARGET ThirtyTwoByteEnds()
      : comma_(_mm256_set1_epi8(',')), feed_(_mm256_set1_epi8('\n')), ret_(_mm256_set1_epi8('\r')) {
    __asm__("" : "+x"(comma_), "+x"(feed_), "+x"(ret_));
  }
  TOLMA_VECTOR_TARGET uint64_t operator()(const char* p) const { return half_bits(p) | half_bits(p + 32) << 32; }

 private:
  TOLMA_VECTOR_TARGET uint64_t half_bits(const char* p) const {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, comma_), _mm256_cmpeq_epi8(block, feed_)), _mm256_cmpeq_epi8(block, ret_));
    return static_cast<uint32_t>(_mm256_movemask_epi8(ends));
  }

  __m256i comma_;
  __m256i feed_;
  __m256i ret_;
};
#endif

// The bytes that end the fields of a record (commas and line ends) from a
// position on, one after another, found 64 bytes at a time (`block_ends`
// for whole blocks): the next end is found without looking at the bytes
// of the field before it, so that the fields of a record can be read at
// once rather than one after the other. Past the last such byte it gives
// the end of the text.
template <class BlockEnds>
class FieldEnds {
 public:
  FieldEnds(const char* from, const char* end, const BlockEnds& block_ends)
      : next_block_(from), end_(end), block_ends_(block_ends) {}

  [[gnu::always_inline]] const char* next() {
    while (ends_ == 0) {
      if (next_block_ >= end_) return end_;
      block_ = next_block_;
      ends_ = end_bits(block_);
      next_block_ += kBlockBytes;
    }
    const char* const found = block_ + __builtin_ctzll(ends_);
    ends_ &= ends_ - 1;
    return found;
  }

 private:
  static constexpr int64_t kBlockBytes = 64;

  // Bit i set when byte i of the block at `p` ends a field; bytes past the
  // end of the text do not.
  [[gnu::always_inline]] uint64_t end_bits(const char* p) const {
    return end_ - p >= kBlockBytes ? block_ends_(p) : field_end_bits(p, end_ - p);
  }

  const char* next_block_;
  const char* const end_;
  const BlockEnds& block_ends_;
  const char* block_ = nullptr;
  uint64_t ends_ = 0;
};

// A field of a plain record that is not of the short form: true when it is
// a number scan_decimal converts exactly, its value then in `*value`.
bool read_exact_field(const char* first, const char* last, double* value) {
  if (last - first > kMaxCharacterLength) return false;  // a long exponent: the length is checked field by field
  const char* stop = nullptr;
  return scan_decimal(first, last, &stop, value) == DecimalForm::kExact && stop == last;
}

// Reads the record at `pos` when it is a record of plain numbers: `width`
// fields, each a decimal number of the short form a numeric column reads
// exactly (no blanks, quotes, missing values or long forms), ended by a line
// end or the end of the text. Column c's value goes to out[c * stride].
// Returns the position just past the record, or 0 when it is no such
// record: then the caller reads it field by field, which says what it is
// (and writes again any value written here). `block_ends` finds the ends
// of its fields; `read_short(first, last, end, value)` reads the fields
// of the short form, the others go to scan_decimal.
template <class BlockEnds, class ReadShort>
[[gnu::always_inline]] inline size_t plain_numbers_record(std::string_view text, size_t pos, size_t width, double* out,
                                                          size_t stride, const BlockEnds& block_ends,
                                                          ReadShort read_short) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  FieldEnds<BlockEnds> field_ends(p, end, block_ends);
  for (size_t c = 0; c < width; ++c, out += stride) {
    const char* const stop = field_ends.next();
    if (!read_short(p, stop, end, out) && !read_exact_field(p, stop, out)) return 0;
    if (c + 1 == width) {
      if (stop == end) return text.size();
      const size_t line_end = static_cast<size_t>(stop - text.data());
      if (*stop == '\n') return line_end + 1;
      if (*stop == '\r') return line_end + (stop + 1 < end && stop[1] == '\n' ? 2 : 1);
      return 0;
    }
    if (stop == end || *stop != ',') return 0;
    p = stop + 1;
  }
  return 0;
}

using PlainNumbersReader = size_t (*)(std::string_view text, size_t pos, size_t width, double* out, size_t stride);

size_t read_plain_numbers_by_words(std::string_view text, size_t pos, size_t width, double* out, size_t stride) {
  return plain_numbers_record(text, pos, width, out, stride, SixteenByteEnds(), read_short_decimal);
}

#if defined(TOLMA_DECIMAL_VECTORS)
// The same, compiled for the processors of read_short_decimal_vector.
TOLMA_VECTOR_TARGET size_t read_plain_numbers_by_vectors(std::string_view text, size_t pos, size_t width, double* out,
                                                          size_t stride) {
  const ShortFieldBytes compared = short_field_bytes();
  return plain_numbers_record(text, pos, width, out, stride, ThirtyTwoByteEnds(), [&compared](const char* first, const char* last,
                                                                         const char* end, double* value)
                                                                         TOLMA_VECTOR_TARGET {
    return read_short_decimal_vector(first, last, end, value, compared);
  });
}
#endif

// The plain-record reader for this processor, chosen once.
PlainNumbersReader plain_numbers_reader() {
#if defined(TOLMA_DECIMAL_VECTORS)
  if (vector_fields_supported()) return read_plain_numbers_by_vectors;
#endif
  return read_plain_numbers_by_words;
}

// Calls `take(fields, line)` for each data record of `bytes` that
// `take_plain(parser)` has not read and passed over already; returns the
// problem that stopped it, if any.
template <class TakePlain, class Take>
CsvProblem walk_records(std::string_view bytes, size_t width, int64_t* lines, TakePlain take_plain, Take take) {
  CsvRecordParser parser(bytes);
  std::vector<std::string_view> fields;
  fields.reserve(width);
  CsvProblem problem;
  for (;;) {
    if (take_plain(parser)) continue;
    if (!parser.next(fields, width + 1)) break;
    if (width > 1 && is_blank_record(fields)) continue;
    if (parser.field_count() != width) {
      problem = width_problem(parser.record_line(), parser.field_count(), width);
      break;
    }
    take(fields, parser.record_line());
  }
  if (!problem) problem = parser.problem();
  *lines = parser.lines_passed();
  return problem;
}

// The words that other programs write for a missing text, in this case
// only: R's NA, and NaN, as pandas writes every missing value when told to
// (na_rep="NaN"). Another case is a text ("Nan" is a name).
bool is_missing_text_word(std::string_view trimmed) { return trimmed == kNotAvailableWord || trimmed == "NaN"; }

// Keeps a cell of a part that holds texts, counting those written as a
// missing text.
void take_text(ColumnPart& part, std::string_view cell) {
  if (is_missing_text_word(trim_blanks(cell))) ++part.not_available;
  part.texts.push_back(character_value(cell));
}

// What count_plain_lines finds in the bytes of a stretch so far: its line
// feeds, the bits (or-ed) of line feeds right after a line end, which end
// blank lines (only whether there is one matters), whether the last byte
// was a line feed (the stretch starts after a line end), and whether any
// byte is a quote or a carriage return.
struct LineScan {
  size_t feeds = 0;
  uint64_t blank_lines = 0;
  uint64_t after_feed = 1;
  bool quote_or_return = false;
};

// Scans the whole blocks of `size` bytes at `p` a vector at a time, the
// line feeds counted in byte lanes as line_end_count does; returns the
// bytes scanned, the rest left to the caller.
using LineScanner = size_t (*)(const char* p, size_t size, LineScan& scan);

size_t scan_lines_by_16(const char* p, size_t size, LineScan& scan) {
  size_t i = 0;
#if defined(__SSE2__)
  constexpr size_t kBlocksPerSum = 255;
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  const __m128i quote = _mm_set1_epi8('"');
  __m128i others = _mm_setzero_si128();
  while (i + 16 <= size) {
    const size_t stop = std::min(size, i + kBlocksPerSum * 16);
    __m128i counters = _mm_setzero_si128();
    for (; i + 16 <= stop; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i feeds = _mm_cmpeq_epi8(block, feed);
      counters = _mm_sub_epi8(counters, feeds);
      others = _mm_or_si128(others, _mm_or_si128(_mm_cmpeq_epi8(block, ret), _mm_cmpeq_epi8(block, quote)));
      const auto bits = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(feeds)));
      scan.blank_lines |= bits & (bits << 1 | scan.after_feed);
      scan.after_feed = bits >> 15;
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    scan.feeds += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                  static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  scan.quote_or_return |= _mm_movemask_epi8(others) != 0;
#else
  static_cast<void>(p);
  static_cast<void>(size);
  static_cast<void>(scan);
#endif
  return i;
}

#if defined(TOLMA_DECIMAL_VECTORS)
// The same 32 bytes at a time, for the processors of the vector road.
TOLMA_VECTOR_TARGET size_t scan_lines_by_32(const char* p, size_t size, LineScan& scan) {
  constexpr size_t kBlocksPerSum = 255;
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i ret = _mm256_set1_epi8('\r');
  const __m256i quote = _mm256_set1_epi8('"');
  __m256i others = _mm256_setzero_si256();
  size_t i = 0;
  while (i + 32 <= size) {
    const size_t stop = std::min(size, i + kBlocksPerSum * 32);
    __m256i counters = _mm256_setzero_si256();
    for (; i + 32 <= stop; i += 32) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i feeds = _mm256_cmpeq_epi8(block, feed);
      counters = _mm256_sub_epi8(counters, feeds);
      others = _mm256_or_si256(others, _mm256_or_si256(_mm256_cmpeq_epi8(block, ret), _mm256_cmpeq_epi8(block, quote)));
      const auto bits = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(feeds)));
      scan.blank_lines |= bits & (bits << 1 | scan.after_feed);
      scan.after_feed = bits >> 31;
    }
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    scan.feeds += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) + static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
                  static_cast<size_t>(_mm256_extract_epi64(sums, 2)) + static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
  scan.quote_or_return |= _mm256_movemask_epi8(others) != 0;
  return i;
}
#endif

// The line scanner for this processor, chosen once.
LineScanner line_scanner() {
#if defined(TOLMA_DECIMAL_VECTORS)
  if (vector_fields_supported()) return scan_lines_by_32;
#endif
  return scan_lines_by_16;
}

}  // namespace

std::string_view character_value(std::string_view cell) {
  const std::string_view trimmed = trim_blanks(cell);
  if (trimmed == "." || is_missing_text_word(trimmed)) return {};
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  return cell;
}

// count_plain_lines with `scan_blocks` for the whole blocks.
static bool count_plain_lines_with(LineScanner scan_blocks, std::string_view bytes, size_t* lines) {
  const char* const p = bytes.data();
  const size_t size = bytes.size();
  LineScan scan;
  for (size_t i = scan_blocks(p, size, scan); i < size; ++i) {
    const bool is_feed = p[i] == '\n';
    scan.feeds += is_feed;
    scan.blank_lines |= static_cast<uint64_t>(is_feed) & scan.after_feed;
    scan.after_feed = is_feed;
    scan.quote_or_return |= p[i] == '"' || p[i] == '\r';
  }
  if (scan.quote_or_return || scan.blank_lines != 0) return false;
  *lines = scan.feeds + (size != 0 && p[size - 1] != '\n' ? 1 : 0);
  return true;
}

bool count_plain_lines(std::string_view bytes, size_t* lines) {
  static const LineScanner scan_blocks = line_scanner();
  return count_plain_lines_with(scan_blocks, bytes, lines);
}

bool count_plain_lines_by_16(std::string_view bytes, size_t* lines) {
  return count_plain_lines_with(scan_lines_by_16, bytes, lines);
}

void parse_chunk(std::string_view bytes, CharacterColumns& character, ReusedBlocks<double>& blocks, CsvChunk& chunk,
                 const NumberRoom& room) {
  const size_t width = character.size();
  chunk.columns.assign(width, ColumnPart{});
  chunk.placed_ahead = room.values != nullptr;
  size_t bound = room.records;
  if (chunk.placed_ahead) {
    chunk.values = room.values;
    chunk.stride = room.stride;
  } else {
    bound = record_bound(bytes, width);
    if (width != 0 && bound > SIZE_MAX / width) throw std::bad_alloc();
    chunk.numbers = blocks.take(bound * width);
    chunk.values = chunk.numbers.data();
    chunk.stride = bound;
  }
  double* const numbers = chunk.values;
  const size_t stride = chunk.stride;
  for (size_t c = 0; c < width; ++c) {
    ColumnPart& part = chunk.columns[c];
    part.has_texts = character.is_character(c);
    if (part.has_texts) part.texts.reserve(bound, 0);
  }
  // While every column is read as numbers, records of plain numbers are
  // read in one pass over their bytes.
  const bool all_numbers = std::none_of(chunk.columns.begin(), chunk.columns.end(),
                                        [](const ColumnPart& part) { return part.has_texts; });
  static const PlainNumbersReader read_plain_numbers = plain_numbers_reader();
  // Past the room for every record, only blank lines are left; the plain
  // reader is not to write a value for one there.
  const auto take_plain = [&](CsvRecordParser& parser) {
    if (!all_numbers || static_cast<size_t>(chunk.records) == bound) return false;
    const size_t next = read_plain_numbers(bytes, parser.position(), width, numbers + chunk.records, stride);
    if (next == 0) return false;
    parser.pass_record(next);
    ++chunk.records;
    return true;
  };
  chunk.problem = walk_records(bytes, width, &chunk.lines, take_plain, [&](const std::vector<std::string_view>& fields, int64_t line) {
    const size_t record = static_cast<size_t>(chunk.records);
    assert(record < bound);
    for (size_t c = 0; c < width; ++c) {
      ColumnPart& part = chunk.columns[c];
      const std::string_view cell = fields[c];
      if (cell.size() > static_cast<size_t>(kMaxCharacterLength) && part.first_long_line == 0) part.first_long_line = line;
      if (part.has_texts) {
        take_text(part, cell);
        continue;
      }
      double value = 0;
      switch (read_numeric_cell(cell, &value)) {
        case CellReading::kNumber: break;
        case CellReading::kNotAvailable: ++part.not_available; break;
        case CellReading::kText: character.mark(c); break;
        case CellReading::kOutOfRange:
          if (part.out_of_range.size() < kNamedOutOfRangeCells)
            part.out_of_range.push_back({line, std::string(trim_blanks(cell).substr(0, kOutOfRangeTextLength))});
          ++part.out_of_range_count;
          break;
      }
      numbers[c * stride + record] = value;
    }
    ++chunk.records;
  });
  if (!chunk.problem) fill_chunk_texts(bytes, character, chunk);
}

bool chunk_needs_texts(const CsvChunk& chunk, const CharacterColumns& character) {
  for (size_t c = 0; c < chunk.columns.size(); ++c)
    if (!chunk.columns[c].has_texts && character.is_character(c)) return true;
  return false;
}

void fill_chunk_texts(std::string_view bytes, const CharacterColumns& character, CsvChunk& chunk) {
  std::vector<size_t> wanted;
  for (size_t c = 0; c < chunk.columns.size(); ++c) {
    ColumnPart& part = chunk.columns[c];
    if (part.has_texts || !character.is_character(c)) continue;
    wanted.push_back(c);
    part.has_texts = true;
    part.not_available = 0;  // counted again by the rule of texts
    part.texts.reserve(static_cast<size_t>(chunk.records), 0);
  }
  if (wanted.empty()) return;
  int64_t lines = 0;
  walk_records(bytes, chunk.columns.size(), &lines, [](CsvRecordParser&) { return false; }, [&](const std::vector<std::string_view>& fields, int64_t) {
    for (size_t c : wanted) take_text(chunk.columns[c], fields[c]);
  });
}

}  // namespace rt
