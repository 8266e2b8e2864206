// The grammar generator: its LL(1) check, the tables' format, and the
// descriptor the module builds from the generated tables.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "frontend/statements/grammar_descriptor_builder.h"
#include "frontend/statements/grammar_generator/grammar_reader.h"
#include "statements/grammar_view.h"
#include "frontend/statements/grammar_generator/ll1_tables.h"
#include "support/text_file.h"

using ::testing::HasSubstr;

namespace {

std::string vocabulary() {
  return read_text_file(std::string(TOLMA_SOURCE_DIR) + "/module/frontend/statements/statement_vocabulary.txt");
}

std::string generator_error(const std::string& source) {
  try {
    grammar_generator::build_tables(grammar_generator::read_grammar(source, vocabulary()));
  } catch (const grammar_generator::GrammarError& e) {
    return e.what();
  }
  return "";
}

TEST(GrammarGenerator, ConflictNamesTheNonterminalAndTheTerminal) {
  std::string error = generator_error(
      "start : statement ENDJB \"$$$\" ;\n"
      "statement : \"MODEL\" options ;\n"
      "options : ( option )* ;\n"
      "option : \"TIES\" \"=\" \"EFRON\" | \"TIES\" \"=\" \"EXACT\" ;\n");
  EXPECT_THAT(error, HasSubstr("not LL(1)"));
  EXPECT_THAT(error, HasSubstr("nonterminal option"));
  EXPECT_THAT(error, HasSubstr("\"TIES\""));
}

TEST(GrammarGenerator, SourceFaultsAreNamed) {
  EXPECT_THAT(generator_error("start : \"NOSUCHWORD\" ;"), HasSubstr("not in the vocabulary"));
  EXPECT_THAT(generator_error("start : missing ENDJB \"$$$\" ;"), HasSubstr("no rule named missing"));
  EXPECT_THAT(generator_error("start : ENDJB \"$$$\" ;\nunused : ENDJB ;"), HasSubstr("never used"));
  EXPECT_THAT(generator_error("start : ENDJB @flag(1, 0x03) \"$$$\" ;"), HasSubstr("one bit"));
  // A nullable rule whose follower is also one of its first words.
  EXPECT_THAT(generator_error("start : a \"A\" ENDJB \"$$$\" ;\na : [ \"A\" ] ;"), HasSubstr("not LL(1)"));
}

TEST(GrammarDescriptor, SymbolsReadBackInOrderAndHeaderHoldsItsWords) {
  GrammarDescriptor d{};
  fill_grammar_descriptor(&d);
  EXPECT_EQ(d.format_version, 1);
  EXPECT_EQ(d.first_nonterminal, 1100);
  EXPECT_EQ(d.terminal_count, 1099);
  EXPECT_EQ(d.header_word_a, 127);
  EXPECT_EQ(d.header_word_b, 63);
  EXPECT_EQ(d.terminal_class_count, 19);
  EXPECT_EQ(d.symbol_text_bytes, 8130);
  std::istringstream lines(vocabulary());
  std::string expected;
  for (int s = 1; s <= 1099; ++s) {
    std::getline(lines, expected);
    const uint8_t* at = d.symbol_text + d.symbol_offset[s - 1];
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(at + 1), at[0]), expected) << s;
    EXPECT_EQ(d.symbol_order[s - 1], s);
  }
  EXPECT_EQ(d.terminal_class[kTerminalName - 1], kClassCodeValue);
  EXPECT_EQ(d.terminal_class[kTerminalMissing - 1], kClassCodeValue);
  EXPECT_EQ(d.terminal_class[kTerminalNameLiteral - 1], kClassCodeOther);
  EXPECT_EQ(d.terminal_class[kGrammarEndSymbol - 1], kClassCodeEnd);
  EXPECT_EQ(d.symbol_code[kTerminalInteger - 1], 2);
  EXPECT_EQ(d.symbol_code[kTerminalNumber - 1], 4);
  EXPECT_EQ(d.symbol_code[kGrammarEndSymbol], kClassCodeEnd);  // the start nonterminal
  EXPECT_EQ(d.expectation_lists[0], 0);
}

TEST(GrammarDescriptor, PredictionEntriesAreCheckedAgainstTheirLeftSide) {
  GrammarDescriptor d{};
  fill_grammar_descriptor(&d);
  rt::GrammarView view(&d);
  // Nonterminal 0 (the start) predicts a production of its own before "TOLMA"
  // and nothing before a word no statement begins with.
  int tolma = view.keyword("TOLMA");
  ASSERT_GT(tolma, 0);
  int p = view.predict(0, tolma);
  ASSERT_GE(p, 0);
  EXPECT_EQ(d.production_lhs[p], 0);
  EXPECT_LT(view.predict(0, view.keyword("TIES")), 0);
  // Where a row's place in the overlaid table holds another row's entry,
  // the row has no entry there.
  int foreign = 0;
  for (int n = 0; n < view.nonterminal_count(); ++n)
    for (int t = 1; t <= 1099; ++t) {
      long at = d.row_displacement[n] + t;
      if (at < 0 || at >= d.prediction_entries || d.prediction[at] == 0) continue;
      int q = std::abs(d.prediction[at]) - 1;
      if (d.production_lhs[q] != n) {
        EXPECT_LT(view.predict(n, t), 0);
        ++foreign;
      }
    }
  EXPECT_GT(foreign, 0);
  // A damaged descriptor is refused before it is read.
  GrammarDescriptor damaged = d;
  damaged.right_side_entries = 1;
  EXPECT_THROW(rt::GrammarView{&damaged}, std::runtime_error);
}

}  // namespace
