// Splitting a program file into OPTIONS statements and PROC TOLMA steps.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "statements/program_file.h"
#include "support/scratch_folder.h"

namespace {

// Checks how rt::parse_program cuts program text into steps and OPTIONS statements, and which
// paths rt::read_program_file agrees to read. A step carries its text from just after the word
// PROC and the line it began on; an OPTIONS statement carries its line and the number of steps
// before it, which keeps the order between the two lists. Both functions refuse input by throwing
// rt::ProgramError, so the tables of bad input look for a part of its message.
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
  // The whole literal has to arrive in the step's text; a cut at the inner semicolon would part 'a
  // from b'.
  EXPECT_NE(p.steps[0].text.find("'a;b'"), std::string::npos);
}

TEST(ProgramFile, RefusesMalformedProgramsNamingTheLine) {
  struct Case {
    const char* program;
    const char* message;
  } cases[] = {
      {"proc tolma;\n /* open", "line 2: a comment is not closed"},
      {"proc print; run;", "line 1: only PROC TOLMA steps can be run"},
      {"model x=y; run;", "line 1: statement MODEL outside"},
      {"proc tolma;\n model x", "line 2: the last statement has no ';'"},
      {"\n%include \"x.sas\";\nproc tolma; run;", "line 2: \"%include \"x.sas\"\" is not a statement"},
      {"&x;", "line 1: \"&x\" is not a statement"},
  };
  for (const Case& c : cases) {
    try {
      rt::parse_program(c.program);
      // Reached when nothing was thrown; it records the failure and lets the remaining cases run.
      ADD_FAILURE() << "accepted: " << c.program;
    } catch (const rt::ProgramError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.program;
    }
  }
}

// A quote that nothing closes is left to the step's parse, which names its
// line and column; the steps after it are still found.
TEST(ProgramFile, AnOpenQuoteIsLeftToItsStep) {
  const rt::Program p = rt::parse_program(
      "proc tolma data=lung;\n  title \"open;\nrun;\nproc tolma data=lung; model t*s(0)=x; run;\n");
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_NE(p.steps[0].text.find("\"open;"), std::string::npos);
  EXPECT_EQ(p.steps[1].first_line, 4);
}

TEST(ProgramFile, FormFeedsAreBlanks) {
  const rt::Program p = rt::parse_program("\f\nproc\ftolma data=lung;\f model t*s(0)=x;\frun;\f");
  ASSERT_EQ(p.steps.size(), 1u);
  EXPECT_EQ(p.steps[0].first_line, 2);
  EXPECT_EQ(p.steps[0].text.substr(0, 7), "\ftolma ");
}

TEST(ProgramFile, OptionsStatementsKeepTheirPlaceAmongTheSteps) {
  const rt::Program p = rt::parse_program(
      "options validvarname=any;\nproc tolma; run;\noptions nothreads;\nproc tolma; run;\noptions cpucount=2;\n");
  ASSERT_EQ(p.options_statements.size(), 3u);
  EXPECT_EQ(p.options_statements[0].steps_before, 0u);
  // The count is also the index of the step that follows: 1 here means the statement comes before
  // steps[1]. The last statement has 2, the size of the list, as no step follows it.
  EXPECT_EQ(p.options_statements[1].steps_before, 1u);
  EXPECT_EQ(p.options_statements[1].line, 3);
  EXPECT_EQ(p.options_statements[2].steps_before, 2u);
}

// Line numbers are counted once over the text: a long program is split in
// time that grows with its length (this ran for minutes when each
// statement's line was counted from the start).
TEST(ProgramFile, ALongProgramKeepsItsLineNumbers) {
  std::string text;
  constexpr int kSteps = 100000;
  for (int k = 0; k < kSteps; ++k) text += "proc tolma;\nrun;\n";
  const rt::Program p = rt::parse_program(text);
  ASSERT_EQ(p.steps.size(), static_cast<size_t>(kSteps));
  EXPECT_EQ(p.steps.back().first_line, 2 * kSteps - 1);
}

TEST(ProgramFile, OnlyRegularFilesWithinTheBoundAreRead) {
  const ScratchFolder folder;
  folder.write("p.tolma", "proc tolma; run;\n");
  EXPECT_EQ(rt::read_program_file(folder.file("p.tolma")), "proc tolma; run;\n");
  // A pipe is refused at once: opened the usual way, it would wait for a writer.
  ASSERT_EQ(mkfifo(folder.file("fifo.tolma").c_str(), 0600), 0);
  // /dev/zero has no end, so reading it to the end of the file would never finish.
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {folder.path(), "it is a folder"},
      {"/dev/zero", "it is a device, not a regular file"},
      {folder.file("fifo.tolma"), "it is a pipe, not a regular file"},
      {folder.path() + "/absent.tolma", "cannot be read"},
  };
  for (const Case& c : cases) {
    try {
      rt::read_program_file(c.path);
      ADD_FAILURE() << "read: " << c.path;
    } catch (const rt::ProgramError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.why)) << c.path;
    }
  }
  folder.write("big.tolma", "");
  // Resizing the empty file to one byte past the bound gives it the length without the test having
  // to build that much text.
  std::filesystem::resize_file(folder.file("big.tolma"), rt::kMaxProgramBytes + 1);
  EXPECT_THROW(rt::read_program_file(folder.file("big.tolma")), rt::ProgramError);
}

}  // namespace
