// The first malformed line of a text, found without holding the text, is
// the one the data-set loader names, wherever the stretches it is read in
// are cut (every length from 1 byte up); what the loader refuses for other
// reasons than the shape of a line is no malformed line.
#include <gtest/gtest.h>

#include <string>

#include "data/csv_shape_scan.h"
#include "data/data_table.h"

namespace {

using std::string_literals::operator""s;

struct Case {
  const char* name;
  std::string text;
  std::string malformed;  // the loader's error, or "" when no line is malformed
};

TEST(CsvShapeScan, NamesTheLoadersMalformedLineAtEveryCut) {
  const Case cases[] = {
      {"well formed", "a,b\n1,2\n\"x\"\"y\",\"p\nq\"\n", ""},
      {"a short record", "a,b\n1,2\n3\n4,5\n", "line 3 has 1 fields, the header has 2"},
      {"quoted commas and a record too wide", "a,b\n1,\"x,y\"\n2,\"x\",3\n", "line 3 has 3 fields, the header has 2"},
      {"a comma at the end makes one field more", "a,b\n1,\n2,3,\n", "line 3 has 3 fields, the header has 2"},
      {"an open quote in the header", "a,\"b\n1,2\n", "line 1: a quoted field is not closed"},
      {"an open quote late, named where it opened", "a,b\n1,2\n3,\"x\ny\n", "line 3: a quoted field is not closed"},
      {"a quote inside a field", "a,b\n1,2\n3,x\"y\n", "line 3 has a quote inside an unquoted field"},
      {"text after a closing quote after a quoted line break", "a,b\n1,\"p\nq\"r\n",
       "line 3 has text after a closing quote"},
      {"a NUL byte", "a,b\n1,2\n3,\0\n"s, "line 3 holds a NUL byte"},
      {"a NUL byte in a quoted field", "a,b\n1,\"x\ny\0\"\n"s, "line 3 holds a NUL byte"},
      {"a NUL byte after a closing quote", "a,b\n1,\"x\"\0\n"s, "line 2 has text after a closing quote"},
      {"CRLF ends one line", "a,b\r\n1,2\r\n3\r\n", "line 3 has 1 fields, the header has 2"},
      {"a lone CR ends a line", "a,b\r1,2\r3\r", "line 3 has 1 fields, the header has 2"},
      {"a CR inside quotes is text", "a,b\n1,\"x\ry\"\n3\n", "line 3 has 1 fields, the header has 2"},
      {"blank lines, also a quoted empty one, are passed over", "a,b\n\n1,2\n\"\"\n\r\n3\n",
       "line 6 has 1 fields, the header has 2"},
      {"blank lines of one column are records", "x\n1\n\n\"\"\n3\n", ""},
      {"a byte-order mark and blank lines before a quoted header", "\xEF\xBB\xBF\n\n\"a\",b\n1\n",
       "line 4 has 1 fields, the header has 2"},
      {"no header", "\n\n", ""},
      {"a name that is no variable name", "1a,b\n1,2\n", ""},
      {"a value too long", "a,b\n" + std::string(40000, 'x') + ",1\n", ""},
  };
  for (const Case& c : cases) {
    if (!c.malformed.empty()) {
      ASSERT_EQ(rt::load_data_table(c.text, rt::NameRule::kV7).error, c.malformed) << c.name;
    }
    for (size_t stretch = 1; stretch <= c.text.size() + 1; stretch += stretch < 64 ? 1 : 997) {
      const rt::CsvProblem problem = rt::first_malformed_line(rt::TextSource(c.text), stretch);
      EXPECT_EQ(problem ? problem.message() : "", c.malformed) << c.name << ", stretch " << stretch;
    }
  }
}

}  // namespace
