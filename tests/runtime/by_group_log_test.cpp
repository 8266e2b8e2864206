// Every note, warning and error written while a BY group runs, the
// procedure's and the runtime bridges' alike, is followed in the log by a
// note naming that group, before anything the step writes once its groups
// have ended; the report heads each group by its values. Through the built
// tolma.
#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Three groups of g: the first two read alike in the log (their values
// format the same) and have no events, the third is fitted.
std::string alike_groups() {
  std::string csv = "g,time,status,x\n";
  const char* groups[] = {"0.12345678901231", "0.12345678901232", "7"};
  const int times[] = {5, 8, 12, 20, 25, 30}, xs[] = {1, 3, 2, 5, 4, 6};
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 6; ++i)
      csv += std::string(groups[g]) + "," + std::to_string(times[i]) + "," + (g == 2 && i % 3 != 0 ? "1" : "0") +
             "," + std::to_string(xs[i]) + "\n";
  return csv;
}

constexpr char kGroupNote[] = "NOTE: The above message was for the following BY group: ";

struct ByGroupLog {
  const char* what;
  const char* data_name;
  std::string data;
  const char* program;
  std::vector<std::string> log;
  std::vector<std::string> headings;
};

TEST(ByGroupLog, EachGroupsMessagesAreFollowedByTheNoteNamingIt) {
  const std::string g1 = std::string(kGroupNote) + "g=0.123456789";
  const ByGroupLog cases[] = {
      {"groups that read alike, and the notes of the step after its last group", "alike.csv", alike_groups(),
       "proc tolma data=alike outest=est; by g; model time*status(0) = x; run;",
       {"WARNING: There are no events: no model is fitted.", g1,
        "WARNING: There are no events: no model is fitted.", g1,
        "NOTE: Convergence criterion (GCONV=1e-08) satisfied.", std::string(kGroupNote) + "g=7",
        "NOTE: the data set WORK.EST has 1 observations and 7 variables",
        "WARNING: the step at line 1 ended with completion code 4"},
       {"g=0.123456789", "g=0.123456789", "g=7"}},
      {"a message of the ROC bridge", "veteran.csv", read_text_file(test_data("veteran.csv")),
       "proc tolma data=veteran rocoptions(method=ipcw auc at=5000); by trt; model time*status(0) = karno; run;",
       {"NOTE: Convergence criterion (GCONV=1e-08) satisfied.",
        "NOTE: The AUC of Model at time 5000 is missing: no subject is followed past it.",
        std::string(kGroupNote) + "trt=1", "NOTE: Convergence criterion (GCONV=1e-08) satisfied.",
        "NOTE: The AUC of Model at time 5000 is missing: no subject is followed past it.",
        std::string(kGroupNote) + "trt=2"},
       {"trt=1", "trt=2"}},
  };
  for (const ByGroupLog& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    folder.write(c.data_name, c.data);
    const TolmaRun run = run_tolma_program(folder, c.program, "--html " + folder.file("report.html"));
    EXPECT_THAT(lines_of(run.log), ElementsAreArray(c.log));
    const std::string report = folder.read("report.html");
    for (size_t k = 0; k < c.headings.size(); ++k)
      EXPECT_THAT(report, HasSubstr("<h2 class=\"by-group\" id=\"step-1-by-" + std::to_string(k + 1) + "\">" +
                                    c.headings[k] + "</h2>"));
  }
}

}  // namespace
