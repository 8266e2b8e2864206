// Report, table and data set files are written beside their path and
// renamed over it when complete: a write that fails leaves the earlier file
// whole and reports why.
#include <gmock/gmock.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "output_records.h"
#include "output_renderers.h"
#include "replacing_file.h"
#include "support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

size_t files_in(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Files may grow to `bytes` while it lives; a write past that fails with
// EFBIG (the signal it would raise is ignored), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int);
};

TEST(ReplacingFile, ACompleteWriteReplacesTheFileAndAFailedOneLeavesIt) {
  const ScratchFolder folder;
  folder.write("report.html", "earlier report");
  EXPECT_EQ(rt::replace_file(folder.file("report.html"), "new report"), "");
  EXPECT_EQ(folder.read("report.html"), "new report");
  {
    const FileSizeLimit full_disk(1024);
    EXPECT_THAT(rt::replace_file(folder.file("report.html"), std::string(1 << 20, 'x')),
                HasSubstr("cannot write"));
  }
  EXPECT_EQ(folder.read("report.html"), "new report");
  std::filesystem::create_directory(folder.file("taken"));
  EXPECT_THAT(rt::replace_file(folder.file("taken"), "text"), HasSubstr("is a folder"));
  EXPECT_THAT(rt::replace_file(folder.file("none/report.html"), "text"), HasSubstr("does not exist"));
  EXPECT_THAT(rt::replace_file("/dev/null", "text"), HasSubstr("is not a regular file"));
  EXPECT_EQ(files_in(folder.path()), 2u);  // no temporary file is left behind
}

// The HTML report and the table files report a failed write, which the run
// turns into its exit status.
TEST(ReplacingFile, RenderingsReportAFileTheyCouldNotWrite) {
  const ScratchFolder folder;
  folder.write("report.html", "earlier report");
  rt::TableRecord table;
  table.template_name = "Quor.Tolma.ParameterEstimates";
  table.columns.push_back({});
  table.columns.back().name = "Estimate";
  table.rows.push_back({rt::OutputCell{}});
  table.rows.back()[0].number = 0.5;

  rt::HtmlReportSink html(folder.file("report.html"));
  rt::TableCsvSink tables(folder.path());
  html.table(table);
  {
    const FileSizeLimit full_disk(8);
    tables.table(table);
    html.finish();
  }
  EXPECT_TRUE(html.failed());
  EXPECT_TRUE(tables.failed());
  EXPECT_EQ(folder.read("report.html"), "earlier report");
  EXPECT_FALSE(std::filesystem::exists(folder.file("ParameterEstimates.csv")));

  rt::TableCsvSink written(folder.path());
  written.table(table);
  EXPECT_FALSE(written.failed());
  EXPECT_EQ(folder.read("ParameterEstimates.csv"), "Estimate\n0.5\n");
}

}  // namespace
