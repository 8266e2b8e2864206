// tolma: runs a program file's PROC TOLMA steps through the procedure module.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_set_store.h"
#include "host.h"
#include "log.h"
#include "module_loader.h"
#include "output_renderers.h"
#include "output_system.h"
#include "parser_services.h"
#include "program_file.h"
#include "registry.h"
#include "system_options.h"

#ifndef TOLMA_DEFAULT_MODULE
// Used only when the build does not define the macro itself; TOLMA_MODULE and --module both take
// precedence over it.
#define TOLMA_DEFAULT_MODULE "libqaxtolma.so"
#endif

namespace {

// Holds the arguments as typed. An empty string means the option was not given, and the setup code
// tests for exactly that; registry and library specs are not parsed here but where they are
// applied.
struct CommandLine {
  bool version = false;
  std::string module_path;
  std::string program_path;
  std::vector<std::string> registry_settings;  // KEY\NAME=VALUE
  std::vector<std::string> libraries;          // NAME=DIR
  std::string work_folder;                     // default: the program's folder
  std::string html_path;
  std::string tables_folder;
  std::string graphs_folder;
};

void print_usage() {
  std::fprintf(stderr,
               "usage: tolma [--module PATH] [--registry 'KEY\\NAME=VALUE']... [--lib NAME=DIR]...\n"
               "             [--work DIR] [--html FILE] [--tables DIR] [--graphs DIR] [--version] PROGRAM\n"
               "  --module PATH   the procedure module to load (default: the built module)\n"
               "  --registry 'KEY\\NAME=VALUE'\n"
               "                  sets a registry value for the run (repeatable)\n"
               "  --lib NAME=DIR  the folder of library NAME, for two-level data-set names (repeatable)\n"
               "  --work DIR      the folder of the WORK library (default: the program's folder)\n"
               "  --html FILE     writes every table of the run into one HTML report as well\n"
               "  --tables DIR    writes each table as a CSV file named after its template\n"
               "  --graphs DIR    the folder for graphs (graphs are recorded, not drawn yet)\n"
               "  --version       print the module's version record\n");
}

// Walks the arguments once, so a repeated single-value option keeps its last value while
// --registry and --lib accumulate in order. An option's value is whatever comes next, even if it
// starts with a dash: "--html --version" names a report file "--version".
CommandLine read_command_line(int argc, char** argv) {
  CommandLine cl;
  // The environment is read first so that a later --module overwrites it. Only an unset variable
  // falls back to the built-in name.
  const char* env_module = std::getenv("TOLMA_MODULE");
  cl.module_path = env_module != nullptr ? env_module : TOLMA_DEFAULT_MODULE;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--module" && i + 1 < argc) {
      cl.module_path = argv[++i];
    } else if (arg == "--registry" && i + 1 < argc) {
      cl.registry_settings.push_back(argv[++i]);
    } else if (arg == "--lib" && i + 1 < argc) {
      cl.libraries.push_back(argv[++i]);
    } else if (arg == "--work" && i + 1 < argc) {
      cl.work_folder = argv[++i];
    } else if (arg == "--html" && i + 1 < argc) {
      cl.html_path = argv[++i];
    } else if (arg == "--tables" && i + 1 < argc) {
      cl.tables_folder = argv[++i];
    } else if (arg == "--graphs" && i + 1 < argc) {
      cl.graphs_folder = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // An option that needs a value but stands last also ends up here, because its i + 1 < argc
      // test fails: "prog --lib" reports "unknown option --lib".
      throw std::runtime_error("unknown option " + arg);
    } else if (cl.program_path.empty()) {
      cl.program_path = arg;
    } else {
      throw std::runtime_error("more than one program file given");
    }
  }
  // --version on its own is a complete request; any other run needs a program.
  if (!cl.version && cl.program_path.empty()) throw std::runtime_error("no program file given");
  return cl;
}

// Turns a null slot into an empty string, since printf's %s must not be given a null pointer.
const char* slot_text(const VersionRecord& r, int slot) {
  const char* text = static_cast<const char*>(r.slots[slot]);
  return text != nullptr ? text : "";
}

void print_version(const VersionRecord& r) {
  std::printf("module qaxtolma, product %s\n", slot_text(r, kVersionProductCode));
  std::printf("release %s, built %s\n", slot_text(r, kVersionReleaseId), slot_text(r, kVersionBuildDateTime));
}

std::string read_file(const std::string& path) {
  // Binary mode hands the parser the file's bytes without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read program file " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Library folders, the WORK folder and where the output goes.
void set_up_data_and_output(rt::Host& host, const CommandLine& cl) {
  rt::DataLibrary& library = host.data_sets().library();
  std::string work = cl.work_folder;
  if (work.empty()) {
    // "runs/a.txt" gives "runs", but a bare "a.txt" has an empty parent path, which the next line
    // turns into the current folder.
    work = std::filesystem::path(cl.program_path).parent_path().string();
    if (work.empty()) work = ".";
  }
  library.set_work_folder(work);
  for (const std::string& spec : cl.libraries) {
    // add_library reports failure through its return value: an empty string is success, and other
    // text is the reason, which ends the run.
    const std::string why = library.add_library(spec);
    if (!why.empty()) throw std::runtime_error("--lib " + spec + ": " + why);
  }
  rt::OutputSystem& output = host.output();
  // The listing goes to standard output in every run; the HTML and CSV sinks are added beside it,
  // not in place of it.
  output.add_sink(std::make_unique<rt::ListingSink>(std::cout));
  if (!cl.html_path.empty()) output.add_sink(std::make_unique<rt::HtmlReportSink>(cl.html_path));
  if (!cl.tables_folder.empty()) output.add_sink(std::make_unique<rt::TableCsvSink>(cl.tables_folder));
  if (!cl.graphs_folder.empty()) std::filesystem::create_directories(cl.graphs_folder);
}
// tolma could not run the program at all (bad command line, no module, an
// unreadable program file): distinct from the steps' own results.
constexpr int kExitCannotRun = 3;

// Maps the highest completion code to the process status: up to 3 gives 0, 4 to 7 give 1, and 8 or
// more gives 2.
int exit_status(int32_t worst_code) {
  if (worst_code >= 8) return 2;
  if (worst_code >= 4) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const CommandLine cl = read_command_line(argc, argv);
    // Declared before the module, so it is destroyed after it.
    rt::Host host;
    // Applied before the module is loaded, so the values are already in place by then.
    for (const std::string& setting : cl.registry_settings) host.registry().set_from_setting(setting);
    rt::LoadedModule module(host, cl.module_path);
    if (cl.version) {
      print_version(module.version());
      // With a program given as well, the run carries on after printing the version.
      if (cl.program_path.empty()) return 0;
    }
    const rt::Program program = rt::parse_program(read_file(cl.program_path));
    // All of the program's collected options statements take effect here, before the first step
    // runs.
    for (const std::string& statement : program.options_statements) host.options().apply_statement(statement);
    set_up_data_and_output(host, cl);
    int32_t worst = 0;
    for (const rt::ProgramStep& step : program.steps) {
      rt::set_step_source(step.text, step.first_line);
      // A high code does not stop the loop; later steps still run. Codes 0, 8, 4 leave worst at 8,
      // so the exit status is 2.
      const int32_t code = host.step().run_step([&] { module.procedure()(); });
      if (code > 0)
        rt::log_line(code >= 8 ? rt::LogClass::kError : rt::LogClass::kWarning,
                     "the step at line %d ended with completion code %d", step.first_line, code);
      worst = std::max(worst, code);
    }
    host.output().finish();
    return exit_status(worst);
  } catch (const std::exception& e) {
    // Reached by exceptions, not by completion codes, so a step that merely ends with code 8 does
    // not print the usage text.
    rt::log_line(rt::LogClass::kError, "%s", e.what());
    print_usage();
    return kExitCannotRun;
  }
}
