// Report, table and data set files are written beside their path and
// renamed over it when complete: a write that fails leaves the earlier file
// whole and reports why.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "output/output_records.h"
#include "output/output_renderers.h"
#include "data/partial_files.h"
#include "data/replacing_file.h"
#include "data/replacing_file_batch.h"
#include "support/file_size_limit.h"
#include "support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

size_t files_in(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(ReplacingFile, ACompleteWriteReplacesTheFileAndAFailedOneLeavesIt) {
  const ScratchFolder folder;
  folder.write("report.html", "earlier report");
  EXPECT_EQ(rt::replace_file(folder.file("report.html"), "new report"), "");
  EXPECT_EQ(folder.read("report.html"), "new report");
  {
    const FileSizeLimit full_disk(1024);
    EXPECT_EQ(rt::replace_file(folder.file("report.html"), std::string(1 << 20, 'x')),
              "writing report.html in the folder " + folder.path() + " failed: File too large");
  }
  EXPECT_EQ(folder.read("report.html"), "new report");
  std::filesystem::create_directory(folder.file("taken"));
  EXPECT_THAT(rt::replace_file(folder.file("taken"), "text"), HasSubstr("is a folder"));
  EXPECT_THAT(rt::replace_file(folder.file("none/report.html"), "text"), HasSubstr("does not exist"));
  EXPECT_THAT(rt::replace_file("/dev/null", "text"), HasSubstr("is not a regular file"));
  EXPECT_EQ(files_in(folder.path()), 2u);  // no temporary file is left behind
}

// A batch's files replace their targets only at its commit, all after one
// sync: until then each target keeps its earlier file; a file whose write
// failed leaves its target as it was while the others go in; a batch ended
// without its commit leaves every target as it was. No hidden file stays.
TEST(ReplacingFileBatch, FilesReplaceTheirTargetsTogetherAtTheCommit) {
  const ScratchFolder folder;
  folder.write("a.csv", "earlier a\n");
  folder.write("c.csv", "earlier c\n");
  {
    rt::ReplacingFileBatch batch(folder.path());
    EXPECT_EQ(batch.add("a.csv", "new a\n"), "");
    EXPECT_EQ(batch.add("b.csv", "new b\n"), "");
    {
      const FileSizeLimit full_disk(8);
      EXPECT_EQ(batch.add("c.csv", "a new c longer than the disk allows\n"),
                "writing c.csv in the folder " + folder.path() + " failed: File too large");
    }
    EXPECT_EQ(folder.read("a.csv"), "earlier a\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("b.csv")));
    EXPECT_EQ(files_in(folder.path()), 4u);  // the two targets and two hidden files
    EXPECT_EQ(batch.commit(), "");
    EXPECT_EQ(folder.read("a.csv"), "new a\n");
    EXPECT_EQ(folder.read("b.csv"), "new b\n");
    EXPECT_EQ(folder.read("c.csv"), "earlier c\n");
    EXPECT_EQ(files_in(folder.path()), 3u);

    EXPECT_EQ(batch.add("a.csv", "newer a\n"), "");
    EXPECT_EQ(batch.add("d.csv", "new d\n"), "");
  }
  EXPECT_EQ(folder.read("a.csv"), "new a\n");
  EXPECT_FALSE(std::filesystem::exists(folder.file("d.csv")));
  EXPECT_EQ(files_in(folder.path()), 3u);

  // A target that became a folder before the commit: that file is not put
  // in place, the others are, and the sink that wrote them fails.
  rt::TableRecord table;
  table.template_name = "Quor.Tolma.NObs";
  table.columns.push_back({});
  table.columns.back().name = "NObsRead";
  rt::TableCsvSink tables(folder.path());
  tables.table(table);
  table.template_name = "Quor.Tolma.FitStatistics";
  tables.table(table);
  std::filesystem::create_directory(folder.file("NObs.csv"));
  tables.end_step();
  EXPECT_TRUE(tables.failed());
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("NObs.csv")));
  EXPECT_EQ(folder.read("FitStatistics.csv"), "NObsRead\n");
  EXPECT_EQ(files_in(folder.path()), 5u);
}

// Once a write has failed, the file is spoilt for good: a later write that
// the disk would take and the commit give the first failure, and nothing of
// it replaces the earlier file (a commit after a failed write once renamed
// the truncated file over it).
TEST(ReplacingFile, AFailedWriteSpoilsTheFileForGood) {
  const ScratchFolder folder;
  folder.write("out.csv", "earlier\n");
  rt::ReplacingFile file(folder.file("out.csv"));
  ASSERT_EQ(file.open(), "");
  std::string failed;
  {
    const FileSizeLimit full_disk(4096);
    failed = file.write(std::string(1 << 16, 'x'));
  }
  EXPECT_THAT(failed, HasSubstr("failed: File too large"));
  EXPECT_EQ(files_in(folder.path()), 1u);  // the unfinished file went at once
  EXPECT_EQ(file.write("a line\n"), failed);
  EXPECT_EQ(file.commit(), failed);
  EXPECT_EQ(folder.read("out.csv"), "earlier\n");
  EXPECT_EQ(files_in(folder.path()), 1u);
}

// A new file takes the mode the umask gives a new file, also where it
// replaces a file of another mode.
TEST(ReplacingFile, TheNewFileTakesTheModeTheUmaskGives) {
  const ScratchFolder folder;
  struct Case {
    mode_t umask;
    mode_t earlier;
    mode_t expected;
  } cases[] = {{022, 0, 0644}, {022, 0644, 0644}, {022, 0600, 0644}, {077, 0644, 0600}, {002, 0, 0664}};
  const mode_t saved = umask(022);
  for (const Case& c : cases) {
    std::filesystem::remove(folder.file("t.csv"));
    if (c.earlier != 0) {
      folder.write("t.csv", "earlier");
      chmod(folder.file("t.csv").c_str(), c.earlier);
    }
    umask(c.umask);
    EXPECT_EQ(rt::replace_file(folder.file("t.csv"), "x\n"), "");
    struct stat info {};
    ASSERT_EQ(stat(folder.file("t.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected) << std::oct << "umask " << c.umask << ", earlier " << c.earlier;
  }
  umask(saved);
}

// A run ended by SIGINT or SIGTERM while it writes a file removes the
// unfinished file, leaves the earlier one, and ends by that signal.
TEST(ReplacingFile, AnInterruptedRunRemovesItsUnfinishedFiles) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    const ScratchFolder folder;
    folder.write("out.csv", "earlier\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rt::remove_partial_files_on_interrupt();
      rt::ReplacingFile file(folder.file("out.csv"));
      rt::ReplacingFile other(folder.file("other.csv"));
      if (!file.open().empty() || !file.write("half a file").empty() || !other.open().empty()) _exit(1);
      raise(signal_number);
      _exit(2);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_EQ(files_in(folder.path()), 1u) << "signal " << signal_number;
    EXPECT_EQ(folder.read("out.csv"), "earlier\n");
  }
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
  table.rows.push_back({rt::OutputCell{false, 0.5, ""}});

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
  written.finish();
  EXPECT_FALSE(written.failed());
  EXPECT_EQ(folder.read("ParameterEstimates.csv"), "Estimate\n0.5\n");
}

}  // namespace
