// Splitting a program file into OPTIONS statements and PROC TOLMA steps.
#include <gtest/gtest.h>

#include <stdexcept>

#include "program_file.h"

namespace {

TEST(ProgramFile, SplitsStepsAndOptionsAndDropsComments) {
  const rt::Program p = rt::parse_program(
      "options threads=2;\n"
      "/* a comment; with a semicolon */\n"
      "proc tolma data=lung;\n"
      "  * comment statement;\n"
      "  model time*status(1) = age;\n"
      "run;\n"
      "PROC TOLMA data=veteran; model t*s(0)=x; RUN;\n");
  ASSERT_EQ(p.options_statements.size(), 1u);
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].first_line, 3);
  EXPECT_NE(p.steps[0].text.find("model time*status(1) = age;"), std::string::npos);
  EXPECT_EQ(p.steps[0].text.substr(0, 7), " tolma ");
  EXPECT_EQ(p.steps[0].text.find("comment"), std::string::npos);
  EXPECT_EQ(p.steps[1].first_line, 7);
}

TEST(ProgramFile, SemicolonsInsideQuotesDoNotEndAStatement) {
  const rt::Program p = rt::parse_program("proc tolma; test 'a;b' x=0; run;");
  ASSERT_EQ(p.steps.size(), 1u);
  EXPECT_NE(p.steps[0].text.find("'a;b'"), std::string::npos);
}

TEST(ProgramFile, RefusesMalformedPrograms) {
  for (const char* bad : {"proc tolma; /* open", "proc print; run;", "model x=y; run;",
                          "proc tolma; model x", "proc tolma; title 'open; run;"}) {
    EXPECT_THROW(rt::parse_program(bad), std::runtime_error) << bad;
  }
}

}  // namespace
