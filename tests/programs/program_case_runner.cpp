// Runs one program of the end-to-end suite through the built tolma and
// checks what the case's expectation file asks: the exit status, texts of
// the log and of the listing, the --tables files and the output data sets
// (compared with the case's expected files, numbers within a tolerance).
// See README.md.
//
// usage: program_case_runner TOLMA CASE.tolma WORK_FOLDER CASES_FOLDER BUILT_FOLDER
// The program runs with --work WORK_FOLDER, --lib cases=CASES_FOLDER,
// --lib built=BUILT_FOLDER (the data sets the build writes), --lib out= a
// scratch folder for its output data sets, and --tables into a scratch
// folder; it exits 0 when every check holds.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/csv_reader.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;

// The exit status of a case that cannot run in this build (CTest's
// SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

// The HTML report that the report directives read: the case writes it with
// `arguments --html {scratch}/report.html`.
constexpr char kReportFile[] = "report.html";

struct Expectation {
  std::optional<int> exit_status;
  std::vector<std::string> log, no_log, listing, no_listing, report, no_report, tables, data_sets, arguments;
  std::vector<std::string> unloadable_libraries;
  std::vector<std::vector<std::string>> same_tables;  // pairs of table files
  std::optional<size_t> table_count;
  std::optional<long> memory_limit_mb;
  std::optional<rlim_t> file_size_limit;
  double tolerance = 1e-9;
  double absolute = 0;
};

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// One directive a line: "keyword value"; blank lines and "#" lines are skipped.
Expectation read_expectation(const fs::path& path, std::string* error) {
  Expectation e;
  std::ifstream in(path);
  if (!in) {
    *error = "no expectation file " + path.string();
    return e;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "exit") e.exit_status = std::stoi(value);
    else if (key == "log") e.log.push_back(value);
    else if (key == "no-log") e.no_log.push_back(value);
    else if (key == "listing") e.listing.push_back(value);
    else if (key == "no-listing") e.no_listing.push_back(value);
    else if (key == "report") e.report.push_back(value);
    else if (key == "no-report") e.no_report.push_back(value);
    else if (key == "table") e.tables.push_back(value);
    else if (key == "table-count") e.table_count = std::stoul(value);
    else if (key == "same-table") e.same_tables.push_back(split_words(value));
    else if (key == "data-set") e.data_sets.push_back(value);
    else if (key == "tolerance") e.tolerance = std::stod(value);
    else if (key == "absolute") e.absolute = std::stod(value);
    else if (key == "arguments") e.arguments = split_words(value);
    else if (key == "unloadable-library") e.unloadable_libraries.push_back(value);
    else if (key == "memory-limit") e.memory_limit_mb = std::stol(value);
    else if (key == "file-size-limit") e.file_size_limit = std::stoull(value);
    else *error = path.string() + ":" + std::to_string(number) + ": unknown directive \"" + key + "\"";
  }
  return e;
}

// Runs the command with its output and log in files, with `library_path`
// (when not empty) searched first for shared libraries, its address space
// limited to `memory_limit_mb` megabytes (when given) and no file allowed to
// grow past `file_size_limit` (when set: a full disk, without root); its
// exit status, or -1 when it did not exit normally (a crash is never a
// pass).
int run(const std::vector<std::string>& command, const fs::path& out, const fs::path& err,
        const fs::path& library_path, std::optional<long> memory_limit_mb, std::optional<rlim_t> file_size_limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!library_path.empty()) setenv("LD_LIBRARY_PATH", library_path.c_str(), 1);
    if (memory_limit_mb) {
      const rlimit limit{static_cast<rlim_t>(*memory_limit_mb) << 20, static_cast<rlim_t>(*memory_limit_mb) << 20};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (file_size_limit) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = *file_size_limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(127);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool as_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// Cells equal as text, or as numbers within the relative tolerance or the
// absolute one.
bool same_cell(const std::string& got, const std::string& want, const Expectation& e) {
  if (got == want) return true;
  double a = 0, b = 0;
  if (!as_number(got, &a) || !as_number(want, &b)) return false;
  const double difference = std::fabs(a - b);
  return difference <= e.tolerance * std::max(std::fabs(a), std::fabs(b)) || difference <= e.absolute;
}

void compare_table(const fs::path& got, const fs::path& want, const Expectation& e, std::vector<std::string>* failures) {
  const rt::CsvText a = rt::read_csv(read_text_file(got));
  const rt::CsvText b = rt::read_csv(read_text_file(want));
  const std::string name = got.filename().string();
  if (!a.error.empty() || !b.error.empty()) {
    failures->push_back(name + ": cannot be read: " + a.error + b.error);
    return;
  }
  if (a.records.size() != b.records.size()) {
    failures->push_back(name + ": " + std::to_string(a.records.size()) + " lines, expected " +
                        std::to_string(b.records.size()));
    return;
  }
  for (size_t r = 0; r < a.records.size(); ++r) {
    const std::vector<std::string>& x = a.records[r].fields;
    const std::vector<std::string>& y = b.records[r].fields;
    if (x.size() != y.size()) {
      failures->push_back(name + " line " + std::to_string(r + 1) + ": " + std::to_string(x.size()) +
                          " fields, expected " + std::to_string(y.size()));
      continue;
    }
    for (size_t c = 0; c < x.size(); ++c)
      if (!same_cell(x[c], y[c], e))
        failures->push_back(name + " line " + std::to_string(r + 1) + " field " + std::to_string(c + 1) + ": \"" +
                            x[c] + "\", expected \"" + y[c] + "\"");
  }
}

void check_texts(const std::string& where, const std::string& text, const std::vector<std::string>& present,
                 const std::vector<std::string>& absent, std::vector<std::string>* failures) {
  for (const std::string& t : present)
    if (text.find(t) == std::string::npos) failures->push_back(where + " lacks: " + t);
  for (const std::string& t : absent)
    if (text.find(t) != std::string::npos) failures->push_back(where + " holds: " + t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: program_case_runner TOLMA CASE.tolma WORK_FOLDER CASES_FOLDER BUILT_FOLDER\n";
    return 2;
  }
  const fs::path tolma = argv[1], program = argv[2];
  std::string error;
  const Expectation expect = read_expectation(fs::path(program).replace_extension(".expect"), &error);
  if (!error.empty()) {
    std::cerr << error << "\n";
    return 2;
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves far more address space than any limit a case
  // sets: such a case runs in the release build only.
  if (expect.memory_limit_mb) {
    std::cout << "skipped: a memory limit under the address sanitizer\n";
    return kSkipped;
  }
#endif
  std::string pattern = (fs::temp_directory_path() / "tolma-program-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a scratch folder\n";
    return 2;
  }
  const fs::path scratch = pattern, tables = scratch / "tables", out = scratch / "out";
  std::error_code ec;
  fs::create_directory(out, ec);

  std::vector<std::string> command{tolma.string(),
                                   "--work",
                                   argv[3],
                                   "--lib",
                                   std::string("cases=") + argv[4],
                                   "--lib",
                                   std::string("built=") + argv[5],
                                   "--lib",
                                   "out=" + out.string(),
                                   "--tables",
                                   tables.string()};
  for (std::string a : expect.arguments) {
    for (size_t at; (at = a.find("{scratch}")) != std::string::npos;) a.replace(at, 9, scratch.string());
    command.push_back(a);
  }
  command.push_back(program.string());
  // A library the run is to find unloadable: a file of its name that is no
  // library, in a folder searched before the system's.
  fs::path library_path;
  if (!expect.unloadable_libraries.empty()) {
    library_path = scratch / "libraries";
    fs::create_directory(library_path, ec);
    for (const std::string& name : expect.unloadable_libraries) std::ofstream(library_path / name) << "no library\n";
  }
  const int status = run(command, scratch / "listing.txt", scratch / "log.txt", library_path, expect.memory_limit_mb,
                         expect.file_size_limit);
  const std::string listing = read_text_file(scratch / "listing.txt"), log = read_text_file(scratch / "log.txt");

  std::vector<std::string> failures;
  if (status < 0) failures.push_back("tolma did not exit normally");
  // In the race checker's tree a race it reports fails the case, whatever
  // the exit status.
  if (log.find("WARNING: ThreadSanitizer") != std::string::npos) failures.push_back("the race checker reported a race");
  if (expect.exit_status && status != *expect.exit_status)
    failures.push_back("exit status " + std::to_string(status) + ", expected " + std::to_string(*expect.exit_status));
  check_texts("the log", log, expect.log, expect.no_log, &failures);
  check_texts("the listing", listing, expect.listing, expect.no_listing, &failures);
  if (!expect.report.empty() || !expect.no_report.empty())
    check_texts("the HTML report", read_text_file(scratch / kReportFile), expect.report, expect.no_report, &failures);
  size_t written = 0;
  for (const auto& entry : fs::directory_iterator(tables, ec)) written += entry.is_regular_file() ? 1 : 0;
  if (expect.table_count && written != *expect.table_count)
    failures.push_back(std::to_string(written) + " table files, expected " + std::to_string(*expect.table_count));
  const fs::path expected_tables = fs::path(program).replace_extension(".tables");
  const auto check_files = [&](const std::vector<std::string>& names, const fs::path& folder, const char* kind) {
    for (const std::string& name : names) {
      if (!fs::exists(folder / name)) {
        failures.push_back(std::string("no ") + kind + " " + name);
      } else if (fs::exists(expected_tables / name)) {
        compare_table(folder / name, expected_tables / name, expect, &failures);
      }
    }
  };
  check_files(expect.tables, tables, "table file");
  // Tables of one analysis run twice (on one thread and on several, say)
  // agree to the last bit.
  Expectation exact = expect;
  exact.tolerance = 0;
  exact.absolute = 0;
  for (const std::vector<std::string>& pair : expect.same_tables) {
    if (pair.size() != 2)
      failures.push_back("same-table names two table files");
    else if (!fs::exists(tables / pair[0]) || !fs::exists(tables / pair[1]))
      failures.push_back("no table file " + pair[0] + " or " + pair[1]);
    else
      compare_table(tables / pair[1], tables / pair[0], exact, &failures);
  }
  check_files(expect.data_sets, out, "data set file");
  // Whatever happened, no unfinished file is left beside the data sets.
  for (const auto& entry : fs::directory_iterator(out, ec))
    if (entry.path().filename().string().front() == '.')
      failures.push_back("an unfinished file is left: " + entry.path().filename().string());

  if (!failures.empty()) {
    std::cout << "command:";
    for (const std::string& a : command) std::cout << ' ' << a;
    std::cout << "\n--- log ---\n" << log << "--- listing ---\n" << listing << "--- failed checks ---\n";
    for (const std::string& f : failures) std::cout << f << "\n";
  }
  fs::remove_all(scratch, ec);
  return failures.empty() ? 0 : 1;
}
