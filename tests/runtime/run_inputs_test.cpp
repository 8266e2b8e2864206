// No file the run writes replaces a file the run reads: the program, or a
// data set of the step that writes (its DATA= data set, or another it
// reads; for the report, written through the run, of any step). Files are told apart by what they are, not by how they are named:
// another library on the same folder, a link or another case of the name
// leads to the same file. The refused output is an error naming both
// files, and the input stays as it was.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "support/tolma_program.h"

namespace {

using ::testing::HasSubstr;

constexpr char kFit[] = "proc tolma data=lung; model time*status(1) = age; ";

struct RefusedOutput {
  const char* what;
  std::string program;
  std::string options;  // "{folder}" stands for the scratch folder
  const char* input;    // the file that must stay as it was
  const char* message;
  int status;
};

std::string with_folder(std::string text, const std::string& folder) {
  for (size_t at = text.find("{folder}"); at != std::string::npos; at = text.find("{folder}"))
    text.replace(at, 8, folder);
  return text;
}

TEST(RunInputs, AnOutputThatWouldReplaceAnInputOfItsRunIsRefused) {
  const RefusedOutput cases[] = {
      {"CODE over DATA=", std::string(kFit) + "code file='lung.csv'; run;", "", "lung.csv",
       "The scoring code file {folder}/lung.csv could not be written: {folder}/lung.csv would replace the data set "
       "WORK.LUNG ({folder}/lung.csv) that the step reads.",
       2},
      {"CODE over the program", std::string(kFit) + "code file='step.tolma'; run;", "", "step.tolma",
       "{folder}/step.tolma would replace the program file {folder}/step.tolma", 2},
      {"OUT= over DATA=", std::string(kFit) + "output out=lung xbeta=xb; run;", "", "lung.csv",
       "the data set WORK.LUNG cannot be written: {folder}/lung.csv would replace the data set WORK.LUNG", 2},
      {"OUT= through another library", std::string(kFit) + "output out=same.lung xbeta=xb; run;",
       "--lib same={folder}", "lung.csv", "would replace the data set WORK.LUNG", 2},
      {"OUT= through a link", std::string(kFit) + "output out=alias xbeta=xb; run;", "", "lung.csv",
       "would replace the data set WORK.LUNG", 2},
      {"OUT= over COVARIATES=",
       std::string(kFit) + "baseline covariates=covs out=covs survival=s; run;", "", "covs.csv",
       "the data set WORK.COVS cannot be written: {folder}/covs.csv would replace the data set WORK.COVS", 2},
      {"a --tables file over DATA=",
       "proc tolma data=t.ParameterEstimates; model time*status(1) = age; run;", "--lib t={folder}/tables",
       "tables/ParameterEstimates.csv",
       "the table file cannot be written: {folder}/tables/ParameterEstimates.csv would replace the data set "
       "T.PARAMETERESTIMATES",
       2},
      {"--html over the program", std::string(kFit) + "run;", "--html {folder}/step.tolma", "step.tolma",
       "--html {folder}/step.tolma: {folder}/step.tolma would replace the program file", 3},
      // The report is open from the first step on; the second reads it.
      {"--html over a later step's DATA=",
       "proc tolma data=before; model time*status(1) = age; run;\n" + std::string(kFit) + "run;",
       "--html {folder}/lung.csv", "lung.csv",
       "the HTML report cannot be written: {folder}/lung.csv would replace the data set WORK.LUNG", 2},
  };
  for (const RefusedOutput& c : cases) {
    const ScratchFolder folder;
    const std::string lung = read_text_file(test_data("lung.csv"));
    folder.write("lung.csv", lung);
    std::filesystem::create_symlink("lung.csv", folder.file("alias.csv"));
    folder.write("before.csv", lung);
    folder.write("covs.csv", "age\n50\n70\n");
    std::filesystem::create_directory(folder.file("tables"));
    folder.write("tables/ParameterEstimates.csv", lung);
    const std::string program = with_folder(c.program, folder.path());
    const std::string input_before = c.input == std::string("step.tolma") ? program : folder.read(c.input);
    const TolmaRun r = run_tolma_program(folder, program, with_folder(c.options, folder.path()));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.log;
    EXPECT_THAT(r.log, HasSubstr(with_folder(c.message, folder.path()))) << c.what;
    EXPECT_TRUE(folder.read(c.input) == input_before) << c.what << ": " << c.input << " was replaced";
  }
}

// A data set that an earlier step read is no input of a later step: the
// later step may replace it.
TEST(RunInputs, ALaterStepMayReplaceWhatAnEarlierStepRead) {
  const ScratchFolder folder;
  const std::string lung = read_text_file(test_data("lung.csv"));
  folder.write("lung.csv", lung);
  folder.write("before.csv", lung);
  const TolmaRun r = run_tolma_program(folder,
                                       "proc tolma data=before; model time*status(1) = age; run;\n"
                                       "proc tolma data=lung; model time*status(1) = age; output out=before xbeta=xb; "
                                       "run;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(read_table(folder.file("before.csv")).columns.back(), "xb");
}

}  // namespace
