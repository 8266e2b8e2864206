// The listing folded to its line size: wide tables in panels that repeat
// their row labels, long texts in further lines of their cells, long
// headers stacked, and no line longer than the line size.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_object.h"
#include "output/listing_layout.h"
#include "output/table_templates.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

size_t longest_line(const std::string& text) {
  size_t longest = 0;
  for (const std::string& line : lines_of(text)) longest = std::max(longest, line.size());
  return longest;
}

rt::OutputCell text(std::string t) { return {true, 0, std::move(t)}; }
rt::OutputCell number(double v) { return {false, v, ""}; }

// The differences of LSMEANS with DIFF CL EXP and an adjustment: three
// label columns and fourteen statistics, some 240 characters in one line.
rt::TableRecord differences_table() {
  rt::TableRecord record;
  record.template_name = "Quor.Tolma.Diffs";
  record.label = "Differences of celltype Least Squares Means";
  for (const char* name : {"Effect", "celltype", "_celltype"})
    record.columns.push_back(rt::make_output_column(name, name, kColumnCharacter));
  const std::vector<std::pair<const char*, const char*>> numeric = {
      {"Estimate", "Estimate"},   {"StdErr", "Standard Error"},   {"zValue", "z Value"},
      {"Probz", "Pr > |z|"},      {"Adjp", "Adj P"},              {"Alpha", "Alpha"},
      {"Lower", "Lower 95%"},     {"Upper", "Upper 95%"},         {"AdjLower", "Adj Lower"},
      {"AdjUpper", "Adj Upper"},  {"ExpEstimate", "Exponentiated"}, {"LowerExp", "Exponentiated Lower 95%"},
      {"UpperExp", "Exponentiated Upper 95%"}, {"AdjLowerExp", "Exponentiated Adj Lower"}};
  for (const auto& [name, header] : numeric) record.columns.push_back(rt::make_output_column(name, header, kColumnNumeric));
  const char* levels[][2] = {{"adeno", "smallcell"}, {"large", "squamous"}};
  for (size_t r = 0; r < 2; ++r) {
    std::vector<rt::OutputCell> row = {text("celltype"), text(levels[r][0]), text(levels[r][1])};
    for (size_t k = 0; k < numeric.size(); ++k) row.push_back(number(0.8256612 + 0.1 * r));
    record.rows.push_back(row);
  }
  // Marks in the first and the last statistic of the first row.
  record.rows = [&] {
    rt::TableRows rows;
    for (size_t r = 0; r < 2; ++r) {
      std::vector<rt::OutputCell> row;
      for (const rt::OutputCell cell : record.rows[r]) row.push_back(cell);
      if (r == 0) {
        row[3] = number(-0.3127194);
        row.back() = number(2.7181);
      }
      rows.push_back(row);
    }
    return rows;
  }();
  rt::apply_table_template(record);
  return record;
}

// Folded at 80 and at 132 the table goes on in panels, each with its rule
// and every row under its three label columns; each statistic is shown
// once; no line passes the line size. At 256 it is one panel.
TEST(ListingLayoutTest, AWideTableGoesOnInPanelsThatRepeatItsRowLabels) {
  const rt::TableRecord record = differences_table();
  struct Case {
    size_t line_size;
    size_t panels;
  };
  for (const Case c : {Case{80, 4}, Case{132, 2}, Case{256, 1}}) {
    const std::string listing = rt::listing_table(record, c.line_size);
    EXPECT_LE(longest_line(listing), c.line_size) << listing;
    size_t rules = 0, first_rows = 0, second_rows = 0;
    for (const std::string& line : lines_of(listing)) {
      rules += line.rfind("--------  --------  ---------  ", 0) == 0 ? 1 : 0;
      first_rows += line.rfind("celltype  adeno     smallcell  ", 0) == 0 ? 1 : 0;
      second_rows += line.rfind("celltype  large     squamous   ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(rules, c.panels) << c.line_size << "\n" << listing;
    EXPECT_EQ(first_rows, c.panels) << listing;
    EXPECT_EQ(second_rows, c.panels) << listing;
    EXPECT_EQ(count_of(listing, "Differences of celltype Least Squares Means"), 1u) << listing;
    EXPECT_EQ(count_of(listing, " -0.31272 "), 1u) << listing;
    EXPECT_EQ(count_of(listing, " 2.7181\n"), 1u) << listing;
  }
}

// A list of 3,000 levels goes on in further lines of its cell, broken at
// blanks, within the line; read in order its pieces are the list. The
// label and count stand on the first line only.
TEST(ListingLayoutTest, ALongCellWrapsWithinTheLine) {
  rt::TableRecord record;
  record.template_name = "Quor.Tolma.ClassLevelInfo";
  record.label = "Class Level Information";
  record.columns = {rt::make_output_column("Class", "Class", kColumnCharacter),
                    rt::make_output_column("Levels", "Levels", kColumnNumeric),
                    rt::make_output_column("Values", "Values", kColumnCharacter)};
  std::string levels;
  for (int id = 1; id <= 3000; ++id) {
    if (id > 1) levels += ' ';
    levels += std::to_string(id);
  }
  record.rows.push_back({text("id"), number(3000), text(levels)});
  rt::apply_table_template(record);
  for (size_t line_size : {80, 132}) {
    const std::string listing = rt::listing_table(record, line_size);
    EXPECT_LE(longest_line(listing), line_size) << listing;
    const std::vector<std::string> lines = lines_of(listing);
    size_t first = 0;
    const std::string labels = "id       3000  ";
    while (first < lines.size() && lines[first].rfind(labels, 0) != 0) ++first;
    ASSERT_LT(first, lines.size()) << listing;
    std::string joined;
    for (size_t k = first; k < lines.size(); ++k) {
      const std::string piece = lines[k].substr(labels.size());
      EXPECT_EQ(lines[k].substr(0, labels.size()), k == first ? labels : std::string(labels.size(), ' '));
      if (k > first) joined += ' ';
      joined += piece;
    }
    EXPECT_EQ(joined, levels);
  }
}

// A table a little wider than the line stacks its long headers (at most
// three lines, broken at blanks) and so fits in one panel; a table that
// fits keeps its headers on one line.
TEST(ListingLayoutTest, LongHeadersStackBeforeATableIsFolded) {
  rt::TableRecord record;
  record.template_name = "Quor.Tolma.HazardRatios";
  record.label = "Hazard Ratios for age";
  record.columns = {rt::make_output_column("Description", "Description", kColumnCharacter),
                    rt::make_output_column("HazardRatio", "Hazard Ratio", kColumnNumeric),
                    rt::make_output_column("WaldLower", "95% Wald Lower Limit", kColumnNumeric),
                    rt::make_output_column("WaldUpper", "95% Wald Upper Limit", kColumnNumeric),
                    rt::make_output_column("PLLower", "95% Profile-Likelihood Lower Limit", kColumnNumeric),
                    rt::make_output_column("PLUpper", "95% Profile-Likelihood Upper Limit", kColumnNumeric)};
  record.rows.push_back({text("age Unit=10"), number(1.1168), number(0.9313), number(1.3392), number(0.9311),
                         number(1.3390)});
  rt::apply_table_template(record);
  const std::string folded = rt::listing_table(record, 80);
  EXPECT_LE(longest_line(folded), 80u) << folded;
  EXPECT_EQ(count_of(folded, "Description"), 1u) << folded;
  EXPECT_NE(folded.find("\n                     95% Wald  95% Wald                 95%                 95%\n"
                        "             Hazard     Lower     Upper  Profile-Likelihood  Profile-Likelihood\n"
                        "Description   Ratio     Limit     Limit         Lower Limit         Upper Limit\n"),
            std::string::npos)
      << folded;
  EXPECT_NE(folded.find("age Unit=10  1.1168    0.9313    1.3392"), std::string::npos) << folded;
  const std::string wide = rt::listing_table(record, 256);
  EXPECT_NE(wide.find("Description  Hazard Ratio  95% Wald Lower Limit  95% Wald Upper Limit"), std::string::npos)
      << wide;
}

TEST(ListingLayoutTest, TextsBreakAtBlanksAndNeverInsideACharacter) {
  EXPECT_EQ(rt::wrapped_lines("one two three", 7), (std::vector<std::string>{"one two", "three"}));
  EXPECT_EQ(rt::wrapped_lines("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(rt::wrapped_lines("", 4), (std::vector<std::string>{""}));
  // "é" is two bytes: a piece of three bytes holds one of them.
  EXPECT_EQ(rt::wrapped_lines("\xC3\xA9\xC3\xA9\xC3\xA9", 3),
            (std::vector<std::string>{"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}));
}

// A CLASS value column has a blank header; where no row has a value it is
// a column of width 0, whose empty cells still lay out.
TEST(ListingLayoutTest, AColumnOfNoHeaderAndNoValuesLaysOut) {
  rt::TableRecord record;
  record.template_name = "Quor.Tolma.ParameterEstimates";
  record.label = "Analysis of Maximum Likelihood Estimates";
  record.columns.push_back(rt::make_output_column("Parameter", "Parameter", kColumnCharacter));
  record.columns.push_back(rt::make_output_column("ClassVal0", "", kColumnCharacter));
  record.columns.push_back(rt::make_output_column("Estimate", "Estimate", kColumnNumeric));
  record.rows.push_back({text("age"), text(""), number(0.017)});
  record.rows.push_back({text("sex"), text(""), number(-0.513)});
  const std::string listing = rt::listing_table(record, 80);
  EXPECT_NE(listing.find("Parameter"), std::string::npos) << listing;
  EXPECT_EQ(count_of(listing, "age"), 1u) << listing;
}

}  // namespace
