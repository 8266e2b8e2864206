// A data set read in stretches, on several threads, gives exactly what it
// gives read whole: the same values, warnings and errors with the same line
// numbers, wherever the cuts fall (every stretch length from 1 byte up).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "data/csv_chunk.h"
#include "data/csv_guessed_stretches.h"
#include "data/csv_reader.h"
#include "data/data_table.h"

namespace {

void expect_same(const rt::DataTableLoad& got, const rt::DataTableLoad& want, const std::string& where) {
  ASSERT_EQ(got.error, want.error) << where;
  ASSERT_EQ(got.warnings, want.warnings) << where;
  ASSERT_EQ(got.notes, want.notes) << where;
  ASSERT_EQ(got.table.observation_count, want.table.observation_count) << where;
  ASSERT_EQ(got.table.variables.size(), want.table.variables.size()) << where;
  for (size_t i = 0; i < want.table.variables.size(); ++i) {
    const rt::DataVariable& a = got.table.variables[i];
    const rt::DataVariable& b = want.table.variables[i];
    EXPECT_EQ(a.type, b.type) << where << " column " << i;
    EXPECT_EQ(a.length, b.length) << where << " column " << i;
    ASSERT_EQ(a.numbers.size(), b.numbers.size()) << where;
    for (size_t r = 0; r < a.numbers.size(); ++r)
      EXPECT_EQ(std::memcmp(&a.numbers[r], &b.numbers[r], 8), 0) << where << " column " << i << " row " << r;
    EXPECT_TRUE(std::equal(a.texts.begin(), a.texts.end(), b.texts.begin(), b.texts.end())) << where;
  }
}

struct Case {
  const char* name;
  std::string text;
  std::string error;  // what the whole text gives ("" when it loads)
};

TEST(CsvStretches, EveryCutGivesTheWholeReading) {
  const Case cases[] = {
      {"numbers", "t,x\n1,2.5\n2,-3e2\n3,.\n4,.A\n5, 7 \n", ""},
      {"quoted line breaks across cuts", "id,note\n1,\"a\nb\"\n2,\"c\"\"d\ne\"\n3,plain\n", ""},
      {"column turns character late", "t,x\n1,1\n2,2\n3,3\n4,4\n5,five\n6,6.50\n", ""},
      {"missing values as R writes them before a column turns character",
       "t,x,y\n1,NA,\n2,,NaN\n3,NaN,NA\n4,five,\n5,NA,2\n", ""},
      {"short records after a long one outgrow the first guess of the rows",
       "a,b\n12345678901234567890,1.2345678901234567890\n1,2\n3,4\n5,6\n7,8\n9,10\n11,12\n13,14\n15,16\n", ""},
      {"CRLF and blank lines", "a,b\r\n\r\n1,2\r\n\r\n3,4\r\n", ""},
      {"one column keeps blank lines", "x\n1\n\n3\n\n", ""},
      {"out of range", "a,b\n1e400,1\n2,-1e999\n1e-400,3\n", ""},
      {"out of range in a column that turns character", "a,b\n1e400,1\n2,1e999\nx,3\n4,5\n", ""},
      {"width error late", "a,b\n1,2\n3,4\n5,6\n7\n8,9\n", "line 5 has 1 fields, the header has 2"},
      {"a line far wider than the header", "a,b\n1,2\n3,,,,,,,,,,,\"x\"\"y\",4\n5,6\n",
       "line 3 has 13 fields, the header has 2"},
      {"open quote late", "a,b\n1,2\n3,\"x\ny\n", "line 3: a quoted field is not closed"},
      {"quote inside a field", "a,b\n1,2\n3,4\n5,x\"y\n", "line 4 has a quote inside an unquoted field"},
      {"text after a closing quote after a quoted line break", "a,b\n1,\"p\nq\"r\n", "line 3 has text after a closing quote"},
      {"NUL byte", std::string("a,b\n1,2\n3,\0\n", 12), "line 3 holds a NUL byte"},
      {"byte-order mark and quoted header", "\xEF\xBB\xBF\"a\",b\n1,2\n", ""},
      {"blank lines before the header", "\n\n\na,b\n1,2\n", ""},
      {"lone CR ends records", "a,b\r1,2\r3,4\r", ""},
      {"no records", "\n\n", "has no header row of variable names"},
      // Read whole, each of these is one stretch that is no stretch of
      // plain lines; cut, the stretches of plain lines in it have their
      // numbers parsed straight into the columns, beside the others.
      {"plain lines around a quoted field", "t,x,y\n1,2,3\n4,5,6\n7,\"8\",9\n10,11,12\n13,14,15\n", ""},
      {"plain lines around a CRLF line", "t,x\n1,2\n3,4\r\n5,6\n7,8\n", ""},
      {"plain lines around a blank line", "t,x\n1,2\n3,4\n\n5,6\n7,8\n", ""},
      {"plain lines after a blank one, the last without a line end", "t,x\n\n1,2\n3,4\n5,6", ""},
      {"missing values and a late character column in plain lines", "t,x,y\n1,,NA\n2,.,3\n3,4,five\n4,5,6\n7,8,\"9\"\n", ""},
      {"a short line among plain lines", "t,x\n1,2\n3,4\n5\n7,8\n\n", "line 4 has 1 fields, the header has 2"},
  };
  for (const Case& c : cases) {
    const rt::DataTableLoad whole = rt::load_data_table(c.text, rt::NameRule::kV7);
    ASSERT_EQ(whole.error, c.error) << c.name;
    for (size_t stretch = 1; stretch <= c.text.size() + 1; ++stretch)
      for (int threads : {1, 3})
        expect_same(rt::load_data_table(c.text, rt::CsvLoadSettings{rt::NameRule::kV7, threads, stretch}), whole,
                    std::string(c.name) + ", stretch " + std::to_string(stretch) + ", threads " +
                        std::to_string(threads));
  }
}

// The character column's values keep the text as written, from stretches
// parsed as numbers before the column turned character as from the others.
TEST(CsvStretches, LateCharacterColumnKeepsTheWrittenTexts) {
  const rt::DataTableLoad load =
      rt::load_data_table("t,x\n1,1.50\n2,.\n3, 2 \n4,five\n", rt::CsvLoadSettings{rt::NameRule::kV7, 2, 4});
  ASSERT_EQ(load.error, "");
  const rt::DataVariable& x = load.table.variables[1];
  ASSERT_EQ(x.type, kVariableCharacter);
  EXPECT_EQ(x.texts, (std::vector<std::string>{"1.50", "", " 2", "five"}));
  EXPECT_EQ(x.length, 4);
}

// Stretches that each thread cuts for itself follow one another without a
// gap or an overlap, each after a line feed, and the records that run on
// past a stretch's end belong to the stretch they start in.
TEST(CsvStretches, GuessedCutsCoverTheBodyOnce) {
  const std::string long_record = "1," + std::string(10000, 'x') + "\n";
  const std::string texts[] = {"a,b\n1,2\n3,4\n", "a\r\nb\r\n\r\nc", "no line feed at all", "\n\n\n",
                               long_record + "2,y\n" + long_record + long_record};
  for (const std::string& text : texts) {
    const rt::TextSource source(text);
    for (size_t step : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}, size_t{9000}, text.size(), text.size() + 1}) {
      for (int64_t begin : {int64_t{0}, int64_t{3}}) {
        const rt::GuessedStretches stretches(source, begin, source.size(), step);
        rt::ReusedBlocks<double> blocks;
        rt::ReadBuffer buffer(blocks);
        std::string joined;
        for (size_t k = 0; k < stretches.count(); ++k) {
          std::string_view bytes;
          int64_t offset = 0;
          ASSERT_TRUE(stretches.read(k, buffer, &bytes, &offset));
          if (bytes.empty()) continue;
          const std::string where = "step " + std::to_string(step) + " stretch " + std::to_string(k);
          EXPECT_EQ(offset, begin + static_cast<int64_t>(joined.size())) << where;
          if (k > 0) {
            EXPECT_EQ(text[static_cast<size_t>(offset) - 1], '\n') << where;
          }
          joined += bytes;
        }
        EXPECT_EQ(joined, text.substr(static_cast<size_t>(begin))) << "step " << step;
      }
    }
  }
}

// A file is read the same whether its stretches are cut where each thread
// guesses (plain records, some longer than a stretch) or, once a quoted line
// break may lie across a cut, found in order.
TEST(CsvStretches, FileReadInStretchesOnThreads) {
  std::string quoted = "time,group,note\n";
  for (int i = 0; i < 2000; ++i)
    quoted += std::to_string(i) + "," + (i % 3 == 0 ? "a" : "b") + ",\"line " + std::to_string(i) + "\nnext\"\n";
  quoted += "9999,c,1e500\n";
  std::string plain = "time,group,note\n";
  for (int i = 0; i < 2000; ++i)
    plain += std::to_string(i) + "," + std::to_string(i % 7) + "," + std::string(i % 500 == 0 ? 20000 : 3, 'n') + "\n";
  const struct {
    const char* name;
    const std::string& text;
    int64_t records;
    const char* last_note;  // of record 2000
  } files[] = {{"quoted line breaks", quoted, 2001, "line 1999\nnext"}, {"plain records", plain, 2000, "nnn"}};
  for (const auto& file : files) {
    char path[] = "/tmp/tolma-csv-stretches-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    std::ofstream(path) << file.text;
    for (size_t stretch : {size_t{97}, size_t{4000}}) {
      rt::DataTableLoad load;
      ASSERT_TRUE(rt::load_data_table_file(path, rt::CsvLoadSettings{rt::NameRule::kV7, 4, stretch}, &load));
      expect_same(load, rt::load_data_table(file.text, rt::NameRule::kV7), file.name);
      EXPECT_EQ(load.table.observation_count, file.records) << file.name;
      EXPECT_EQ(load.table.variables[2].texts[1999], file.last_note) << file.name;
    }
    unlink(path);
  }
  rt::DataTableLoad load;
  EXPECT_FALSE(rt::load_data_table_file("/tmp/tolma-csv-stretches-none", rt::CsvLoadSettings{}, &load));
}

// A stretch is counted before it is parsed only when its lines are its
// records: the count is the parser's, and a quote, a carriage return or a
// blank line (here on either side of a vector's end, and in the bytes
// after the last whole vector) leaves it uncounted, on the road this
// processor takes and on the one of sixteen-byte vectors.
TEST(CsvStretches, PlainLinesCountedAsTheirRecords) {
  const std::string fifteen = "1,2,3,4,5,6,78";  // 14 bytes and a line feed
  const std::string lines = fifteen + "\n" + fifteen + "\n" + fifteen + "\n";
  const struct {
    std::string text;
    bool counted;
  } cases[] = {
      {"", true},
      {"1,2\n", true},
      {"1,2\n3,4", true},
      {"1,2", true},
      {lines + lines + "9,9", true},
      {"\n1,2\n", false},
      {"1,2\n\n3,4\n", false},
      {std::string(15, '1') + "\n\n" + lines, false},
      {std::string(31, '1') + "\n\n" + lines, false},
      {std::string(79, '1') + "\n\n1,2", false},
      {std::string(63, '1') + "\n\n1,2", false},
      {lines + lines + "\n", false},
      {lines + "1,\"2\"\n" + lines, false},
      {lines + lines + "1,\"2\"", false},
      {lines + "1,2\r\n" + lines, false},
      {lines + lines + "1,2\r", false},
  };
  for (const auto count : {rt::count_plain_lines, rt::count_plain_lines_by_16}) {
    for (const auto& c : cases) {
      size_t counted = 0;
      ASSERT_EQ(count(c.text, &counted), c.counted) << c.text;
      if (!c.counted) continue;
      rt::CsvRecordParser parser(c.text);
      std::vector<std::string_view> fields;
      size_t records = 0;
      while (parser.next(fields)) ++records;
      EXPECT_EQ(counted, records) << c.text;
    }
  }
}

// A record's fields past the ones its reader keeps are counted, not kept:
// a line of millions of commas takes no memory beyond its bytes (one of
// 64 MB took 950 MB), and still says how wide it is. A copied field (a
// doubled quote) past them is not placed either.
TEST(CsvStretches, FieldsPastTheKeptOnesAreCountedOnly) {
  rt::CsvRecordParser parser("1,\"a\"\"b\",3,\"c\"\"d\",5\n6,7\n");
  std::vector<std::string_view> fields;
  ASSERT_TRUE(parser.next(fields, 3));
  EXPECT_EQ(fields, (std::vector<std::string_view>{"1", "a\"b", "3"}));
  EXPECT_EQ(parser.field_count(), 5u);
  ASSERT_TRUE(parser.next(fields, 3));
  EXPECT_EQ(fields, (std::vector<std::string_view>{"6", "7"}));
  EXPECT_EQ(parser.field_count(), 2u);
}

}  // namespace
