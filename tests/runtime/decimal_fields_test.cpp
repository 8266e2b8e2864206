// The numbers of plain records, read by the short road of eight-byte words
// (read_short_decimal) or by scan_decimal, are the correctly rounded values
// std::from_chars gives, to the last bit; records the plain road refuses
// are read field by field with the same values and the same missing values
// and texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/data_table.h"
#include "data/decimal_vectors.h"
#include "data/decimal_words.h"
#include "missing_values.h"

namespace {

// The value from_chars gives the cell (which takes no leading plus).
double from_chars_value(const std::string& cell) {
  const char* first = cell.data() + (cell.front() == '+' ? 1 : 0);
  double value = 0;
  const auto [end, ec] = std::from_chars(first, cell.data() + cell.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == cell.data() + cell.size()) << cell;
  return value;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A short road: the one of eight-byte words every processor takes, or the
// one of vectors where the processor has it.
struct ShortRoad {
  const char* name;
  bool (*read)(const char* first, const char* last, const char* readable_end, double* value);
};

#if defined(TOLMA_DECIMAL_VECTORS)
TOLMA_VECTOR_TARGET bool read_by_vectors(const char* first, const char* last, const char* readable_end, double* value) {
  return rt::read_short_decimal_vector(first, last, readable_end, value, rt::short_field_bytes());
}
#endif

std::vector<ShortRoad> short_roads() {
  std::vector<ShortRoad> roads = {{"words", rt::read_short_decimal}};
#if defined(TOLMA_DECIMAL_VECTORS)
  if (rt::vector_fields_supported()) roads.push_back({"vectors", read_by_vectors});
#endif
  return roads;
}

// The cell read by a short road, with a comma after it and room to look
// past it: true when the road takes it.
bool short_road_value(const ShortRoad& road, const std::string& cell, double* value) {
  const std::string text = cell + "," + std::string(32, '9');
  return road.read(text.data(), text.data() + cell.size(), text.data() + text.size(), value);
}

// The cells as one column of a data set, two to a record beside a column
// of record numbers, read through the reader's plain road and the field by
// field one alike.
std::vector<double> column_read(const std::vector<std::string>& cells) {
  std::string text = "n,x\n";
  for (size_t i = 0; i < cells.size(); ++i) text += std::to_string(i) + "," + cells[i] + "\n";
  const rt::DataTableLoad load = rt::load_data_table(text, rt::NameRule::kV7);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.table.variables.size(), 2u);
  if (load.table.variables.size() != 2) return {};
  const auto& numbers = load.table.variables[1].numbers;
  std::vector<double> values;
  for (size_t i = 0; i < numbers.size(); ++i) values.push_back(numbers[i]);
  return values;
}

struct EdgeCase {
  const char* cell;
  bool by_words;    // read by the short road of words
  bool by_vectors;  // read by the short road of vectors
};

TEST(DecimalFields, EdgeCasesReadAsFromChars) {
  const EdgeCase cases[] = {
      {"0", true, true},
      {"-0", true, true},
      {"+0", false, false},  // a plus is left to scan_decimal
      {"-0.0", true, true},
      {"1.", true, true},
      {".5", true, true},
      {"-.5", true, true},
      {"007", true, true},
      {"0000001", true, true},
      {"00000001", false, true},  // eight digits without a point: a word holds no end after them
      {"12345678", false, true},
      {"99999999", false, true},
      {"0.0000001", true, true},
      {"-0.0564802", true, true},
      {"1.31885", true, true},
      {"128", true, true},
      {"1234567.8", true, true},
      {"9999999.9", true, true},
      {"12345678.", false, true},
      {".12345678", true, true},
      {"0.00000001", false, false},  // nine digits
      {"123456789", false, false},
      {"12345678.9", false, false},
      {"+1.5", false, false},
      {"1e5", false, false},
      {"1E-5", false, false},
      {"-1.5e+22", false, false},
      {"1e22", false, false},
      {"1e23", false, false},
      {"1e-22", false, false},
      {"1e-23", false, false},
      {"123456789012345", false, false},
      {"0.123456789012345", false, false},
      {"1234567890123456789", false, false},
      {"12345678901234567890", false, false},
      {"9007199254740992", false, false},  // 2^53, the largest exact mantissa
      {"9007199254740993", false, false},  // one more: left to from_chars
      {"900719925474099.3", false, false},
      {"0.1000000000000000055511151231257827", false, false},
      {"3.14159265358979323846264338327950288", false, false},
      {"2.2250738585072014e-308", false, false},
      {"1.7976931348623157e308", false, false},
      {"4.9e-324", false, false},
  };
  std::vector<std::string> cells;
  for (const EdgeCase& c : cases) {
    const double want = from_chars_value(c.cell);
    for (const ShortRoad& road : short_roads()) {
      double got = 0;
      const bool taken = short_road_value(road, c.cell, &got);
      EXPECT_EQ(taken, road.read == &rt::read_short_decimal ? c.by_words : c.by_vectors) << c.cell << " " << road.name;
      if (taken) {
        EXPECT_TRUE(same_bits(got, want)) << c.cell << " reads " << got << " by " << road.name;
      }
    }
    cells.push_back(c.cell);
  }
  const std::vector<double> column = column_read(cells);
  ASSERT_EQ(column.size(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_TRUE(same_bits(column[i], from_chars_value(cells[i]))) << cells[i] << " reads " << column[i];
}

// Fields the short road must refuse, whatever follows them: it reads no
// number where the field holds anything but digits, one point and a
// leading minus.
TEST(DecimalFields, ShortRoadRefusesWhatIsNoShortNumber) {
  for (const char* cell : {"", "-", ".", "-.", "1.2.3", "1-2", "--1", " 1", "1 ", "\"1\"", "NA", "nan", "inf", "1x",
                           "x1", "..5", "1..", "0x10", ".A", "1,5"}) {
    for (const ShortRoad& road : short_roads()) {
      double value = 0;
      EXPECT_FALSE(short_road_value(road, cell, &value)) << '"' << cell << "\" by " << road.name;
    }
  }
  // Too near the end of the text to look past the field.
  const std::string tail = "1.5";
  for (const ShortRoad& road : short_roads()) {
    double value = 0;
    EXPECT_FALSE(road.read(tail.data(), tail.data() + tail.size(), tail.data() + tail.size(), &value)) << road.name;
  }
}

// Random decimals of the forms data sets are written in: covariates with
// six and nine significant digits, integers, and digit strings of every
// length up to ten with the point anywhere, of either sign.
TEST(DecimalFields, RandomDecimalsReadAsFromChars) {
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 10);
  std::vector<std::string> cells;
  char buffer[48];
  for (int i = 0; i < 300000; ++i) {
    switch (i % 4) {
      case 0:
        std::snprintf(buffer, sizeof buffer, "%.6g", normal(random));
        cells.emplace_back(buffer);
        break;
      case 1:
        std::snprintf(buffer, sizeof buffer, "%.9g", normal(random) * 1000);
        cells.emplace_back(buffer);
        break;
      case 2:
        cells.push_back(std::to_string(static_cast<int64_t>(random() % 100000)));
        break;
      default: {
        std::string cell = random() % 2 ? "-" : "";
        const int digits = length(random);
        const int point = static_cast<int>(random() % static_cast<uint64_t>(digits + 2)) - 1;  // -1: none
        for (int k = 0; k < digits; ++k) {
          if (k == point) cell += '.';
          cell += static_cast<char>('0' + digit(random));
        }
        if (point == digits) cell += '.';
        cells.push_back(cell);
      }
    }
  }
  for (const ShortRoad& road : short_roads()) {
    int64_t short_reads = 0;
    for (const std::string& cell : cells) {
      double got = 0;
      if (!short_road_value(road, cell, &got)) continue;
      ++short_reads;
      ASSERT_TRUE(same_bits(got, from_chars_value(cell))) << cell << " reads " << got << " by " << road.name;
    }
    EXPECT_GT(short_reads, static_cast<int64_t>(cells.size()) / 2) << road.name;
  }
  const std::vector<double> column = column_read(cells);
  ASSERT_EQ(column.size(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    ASSERT_TRUE(same_bits(column[i], from_chars_value(cells[i]))) << cells[i] << " reads " << column[i];
}

// Digit strings of every count from 1 to 9 with the point in every place
// (or none) and either sign, their digits random and all zeros or all
// nines: each short road takes the forms it reads (eight digits at most;
// the road of words not eight followed by no point or by the point alone)
// with from_chars's value,
// and the reader gives that value for every one.
TEST(DecimalFields, EveryDigitCountAndPointPlaceReadsAsFromChars) {
  std::mt19937_64 random(7);
  std::vector<std::string> cells;
  for (int digits = 1; digits <= 9; ++digits)
    for (int point = -1; point <= digits; ++point)  // -1: no point
      for (int variant = 0; variant < 6; ++variant) {
        std::string cell = variant % 2 ? "-" : "";
        for (int k = 0; k < digits; ++k) {
          if (k == point) cell += '.';
          const int digit = variant < 2 ? 0 : variant < 4 ? 9 : static_cast<int>(random() % 10);
          cell += static_cast<char>('0' + digit);
        }
        if (point == digits) cell += '.';
        cells.push_back(cell);
        const double want = from_chars_value(cell);
        for (const ShortRoad& road : short_roads()) {
          double got = 0;
          const bool taken = short_road_value(road, cell, &got);
          const bool by_words = road.read == &rt::read_short_decimal;
          // The road of words takes no point or digit after eight digits.
          EXPECT_EQ(taken, digits <= 8 && !(by_words && digits == 8 && (point < 0 || point == digits))) << cell << " " << road.name;
          if (taken) {
            EXPECT_TRUE(same_bits(got, want)) << cell << " reads " << got << " by " << road.name;
          }
        }
      }
  const std::vector<double> column = column_read(cells);
  ASSERT_EQ(column.size(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_TRUE(same_bits(column[i], from_chars_value(cells[i]))) << cells[i] << " reads " << column[i];
}

// The values of a data set of `width` columns, column by column.
std::vector<std::vector<double>> table_values(const std::string& text, size_t width) {
  const rt::DataTableLoad load = rt::load_data_table(text, rt::NameRule::kV7);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.table.variables.size(), width);
  std::vector<std::vector<double>> columns;
  for (const rt::DataVariable& variable : load.table.variables) {
    columns.emplace_back();
    for (size_t i = 0; i < variable.numbers.size(); ++i) columns.back().push_back(variable.numbers[i]);
  }
  return columns;
}

std::string header_of(size_t width) {
  std::string header;
  for (size_t c = 0; c < width; ++c) header += (c ? ",x" : "x") + std::to_string(c);
  return header + "\n";
}

// A field that is not of the short form, in every place of a record of 22
// numbers among plain ones, the last record with or without a line end:
// every value of every record is the one from_chars gives, or the missing
// value for an empty field or NA.
TEST(DecimalFields, FieldsNotOfTheShortFormInEveryPlaceOfARecord) {
  constexpr size_t kWidth = 22;
  const char* const plain[] = {"128", "1", "1.31885", "-0.0564802", "0.638334", "-0.95846", "-1.13474", "0.0954845"};
  const char* const others[] = {"1e-5", "123456789.5", "2.5 ", "+4", "0.000000001", "", "NA"};
  const double missing = make_missing_value(kMissingOrdinary);
  for (const bool line_end_at_end : {true, false})
    for (const char* other : others)
      for (size_t place = 0; place < kWidth; ++place) {
        std::vector<std::vector<std::string>> records;
        for (int r = 0; r < 6; ++r) {
          records.emplace_back();
          for (size_t c = 0; c < kWidth; ++c) records.back().push_back(plain[(r * 3 + c) % std::size(plain)]);
        }
        records[2][place] = other;  // among plain records
        records[5][place] = other;  // in the last
        std::string text = header_of(kWidth);
        for (size_t r = 0; r < records.size(); ++r) {
          for (size_t c = 0; c < kWidth; ++c) text += (c ? "," : "") + records[r][c];
          if (line_end_at_end || r + 1 < records.size()) text += "\n";
        }
        const std::vector<std::vector<double>> columns = table_values(text, kWidth);
        ASSERT_EQ(columns.size(), kWidth) << other << " at " << place;
        for (size_t c = 0; c < kWidth; ++c) {
          ASSERT_EQ(columns[c].size(), records.size());
          for (size_t r = 0; r < records.size(); ++r) {
            const std::string& cell = records[r][c];
            const std::string trimmed = cell.substr(0, cell.find(' '));
            const double want = trimmed.empty() || trimmed == "NA" ? missing : from_chars_value(trimmed);
            EXPECT_TRUE(same_bits(columns[c][r], want))
                << '"' << cell << "\" at " << place << ", record " << r << " column " << c << " reads " << columns[c][r];
          }
        }
      }
}

// A million random values in the generator's forms (six significant
// digits, short decimals with the point anywhere, integers), 22 to a
// record, read as strtod reads each.
TEST(DecimalFields, AMillionRandomValuesReadAsStrtod) {
  constexpr size_t kWidth = 22;
  constexpr size_t kRecords = 1000000 / kWidth + 1;
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> normal;
  std::string text = header_of(kWidth);
  std::vector<std::string> cells;
  cells.reserve(kRecords * kWidth);
  char buffer[32];
  for (size_t r = 0; r < kRecords; ++r)
    for (size_t c = 0; c < kWidth; ++c) {
      switch (random() % 4) {
        case 0:
          std::snprintf(buffer, sizeof buffer, "%.6g", normal(random));
          break;
        case 1: {
          const int digits = 1 + static_cast<int>(random() % 8);
          const auto integer = static_cast<long long>(random() % rt::kIntegerPowersOfTen[digits]);
          const int after = static_cast<int>(random() % static_cast<uint64_t>(digits + 1));
          const long long scale = static_cast<long long>(rt::kIntegerPowersOfTen[after]);
          std::snprintf(buffer, sizeof buffer, "%s%lld.%0*lld", random() % 2 ? "-" : "", integer / scale, after,
                        integer % scale);
          break;
        }
        case 2:
          std::snprintf(buffer, sizeof buffer, "%.9g", normal(random) * 1000);
          break;
        default:
          std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(random() % 1000));
      }
      cells.emplace_back(buffer);
      text += (c ? "," : "") + cells.back();
      if (c + 1 == kWidth) text += "\n";
    }
  const std::vector<std::vector<double>> columns = table_values(text, kWidth);
  ASSERT_EQ(columns.size(), kWidth);
  for (size_t r = 0; r < kRecords; ++r)
    for (size_t c = 0; c < kWidth; ++c) {
      const std::string& cell = cells[r * kWidth + c];
      ASSERT_TRUE(same_bits(columns[c][r], std::strtod(cell.c_str(), nullptr))) << cell << " reads " << columns[c][r];
    }
}

// Records the plain road refuses, among plain ones, are read field by field:
// blanks, quotes, missing values, long and exponent forms, a record of
// another width, the last record without a line end; and a text cell
// makes its column character with every cell kept as written.
TEST(DecimalFields, RecordsThePlainRoadRefusesAreReadFieldByField) {
  std::string plain;
  for (int i = 0; i < 40; ++i) plain += std::to_string(i) + ",-0.0564802,1.31885\n";
  const std::string text = "a,b,c\n" + plain + "1, 2.5 ,3\n" + plain + "2,\"4.5\",\"6\"\n" + plain +
                           "3,.,NA\n" + plain + "4,,.B\n" + plain + "5,1e-5,123456789012.5\r\n" + plain + "6,7,8";
  const rt::DataTableLoad load = rt::load_data_table(text, rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  const auto& variables = load.table.variables;
  ASSERT_EQ(variables.size(), 3u);
  ASSERT_EQ(load.table.observation_count, 6 * 41);
  const auto value = [&](size_t column, size_t special) { return variables[column].numbers[special * 41 + 40]; };
  EXPECT_EQ(value(1, 0), 2.5);
  EXPECT_EQ(value(1, 1), 4.5);
  EXPECT_EQ(value(2, 1), 6);
  EXPECT_TRUE(same_bits(value(1, 2), make_missing_value(kMissingOrdinary)));
  EXPECT_TRUE(same_bits(value(2, 2), make_missing_value(kMissingOrdinary)));
  EXPECT_TRUE(same_bits(value(1, 3), make_missing_value(kMissingOrdinary)));
  EXPECT_TRUE(same_bits(value(2, 3), make_missing_value(missing_letter_kind('B'))));
  EXPECT_TRUE(same_bits(value(1, 4), 1e-5));
  EXPECT_TRUE(same_bits(value(2, 4), 123456789012.5));
  EXPECT_EQ(variables[0].numbers[5 * 41 + 40], 6);
  EXPECT_EQ(value(2, 5), 8);
  for (size_t special = 0; special < 6; ++special) {
    EXPECT_TRUE(same_bits(variables[1].numbers[special * 41 + 39], -0.0564802)) << special;
    EXPECT_TRUE(same_bits(variables[2].numbers[special * 41 + 39], 1.31885)) << special;
  }

  std::string two_columns = "a,b\n";
  for (int i = 0; i < 40; ++i) two_columns += std::to_string(i) + ",1.31885\n";
  const rt::DataTableLoad texts = rt::load_data_table(two_columns + "1,x\n2,2.50\n", rt::NameRule::kV7);
  ASSERT_EQ(texts.error, "");
  const rt::DataVariable& b = texts.table.variables[1];
  ASSERT_EQ(b.type, kVariableCharacter);
  EXPECT_EQ(b.texts[b.texts.size() - 2], "x");
  EXPECT_EQ(b.texts[b.texts.size() - 1], "2.50");

  const rt::DataTableLoad narrow = rt::load_data_table("a,b,c\n" + plain + "1,2\n" + plain, rt::NameRule::kV7);
  EXPECT_EQ(narrow.error, "line 42 has 2 fields, the header has 3");
}

}  // namespace
