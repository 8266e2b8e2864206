// tolma: runs a program file's PROC TOLMA steps through the procedure module.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "threads/blas_threads.h"
#include "data/data_set_store.h"
#include "host/host.h"
#include "host_status.h"
#include "host/log.h"
#include "output/message_log.h"
#include "host/module_loader.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "statements/parser_services.h"
#include "data/partial_files.h"
#include "statements/program_file.h"
#include "host/registry.h"
#include "data/replacing_file.h"
#include "host/system_options.h"

#ifndef TOLMA_DEFAULT_MODULE
#define TOLMA_DEFAULT_MODULE "libqaxtolma.so"
#endif

namespace {

struct CommandLine {
  bool help = false;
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

// The usage: on standard output when asked for, on standard error after a
// bad command line.
void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: tolma [--module PATH] [--registry 'KEY\\NAME=VALUE']... [--lib NAME=DIR]...\n"
               "             [--work DIR] [--html FILE] [--tables DIR] [--graphs DIR] [--version] PROGRAM\n"
               "       tolma --help\n"
               "  PROGRAM         the program file of PROC TOLMA steps to run\n"
               "  --module PATH   the procedure module to load (default: the built module)\n"
               "  --registry 'KEY\\NAME=VALUE'\n"
               "                  sets a registry value for the run (repeatable)\n"
               "  --lib NAME=DIR  the folder of library NAME, for two-level data-set names (repeatable)\n"
               "  --work DIR      the folder of the WORK library (default: the program's folder)\n"
               "  --html FILE     writes every table and graph of the run into one HTML report as well\n"
               "  --tables DIR    writes each table as a CSV file named after its template\n"
               "  --graphs DIR    writes each graph as an SVG file named after its template\n"
               "  --version       print the module's version record\n"
               "  -h, --help      print this usage and exit\n");
}

CommandLine read_command_line(int argc, char** argv) {
  CommandLine cl;
  const char* env_module = std::getenv("TOLMA_MODULE");
  cl.module_path = env_module != nullptr ? env_module : TOLMA_DEFAULT_MODULE;
  // Asked for, the usage is all the run does, whatever else the line holds.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      return cl;
    }
  }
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
      throw std::runtime_error("unknown option " + arg);
    } else if (cl.program_path.empty()) {
      cl.program_path = arg;
    } else {
      throw std::runtime_error("more than one program file given");
    }
  }
  if (!cl.version && cl.program_path.empty()) throw std::runtime_error("no program file given");
  return cl;
}

const char* slot_text(const VersionRecord& r, int slot) {
  const char* text = static_cast<const char*>(r.slots[slot]);
  return text != nullptr ? text : "";
}

void print_version(const VersionRecord& r) {
  std::printf("module qaxtolma, product %s\n", slot_text(r, kVersionProductCode));
  std::printf("release %s, built %s\n", slot_text(r, kVersionReleaseId), slot_text(r, kVersionBuildDateTime));
}

// Every OPTIONS statement is checked before the first step runs, so that a
// bad one stops the run before any output; each then applies from where it
// stands, when the run reaches it.
void check_options_statements(const rt::SystemOptions& options, const rt::Program& program) {
  rt::SystemOptions trial = options;
  for (const rt::OptionsStatement& statement : program.options_statements) {
    try {
      trial.apply_statement(statement.text);
    } catch (const std::runtime_error& e) {
      throw rt::ProgramError("line " + std::to_string(statement.line) + ": " + e.what());
    }
  }
}

// Library folders, the WORK folder and where the output goes.
void set_up_data_and_output(rt::Host& host, const CommandLine& cl) {
  rt::DataLibrary& library = host.data_sets().library();
  std::string work = cl.work_folder;
  if (work.empty()) {
    work = std::filesystem::path(cl.program_path).parent_path().string();
    if (work.empty()) work = ".";
  }
  library.set_work_folder(work);
  for (const std::string& spec : cl.libraries) {
    const std::string why = library.add_library(spec);
    if (!why.empty()) throw std::runtime_error("--lib " + spec + ": " + why);
  }
  rt::OutputSystem& output = host.output();
  output.add_sink(std::make_unique<rt::ListingSink>(std::cout, [&host] { return host.options().line_size(); }));
  if (!cl.html_path.empty()) {
    // A report that cannot be placed is refused before any step runs.
    if (const std::string why = rt::why_not_replaceable(cl.html_path); !why.empty())
      throw std::runtime_error("--html " + cl.html_path + ": " + why);
    output.add_sink(std::make_unique<rt::HtmlReportSink>(cl.html_path));
  }
  if (!cl.tables_folder.empty()) output.add_sink(std::make_unique<rt::TableCsvSink>(cl.tables_folder));
  if (!cl.graphs_folder.empty()) output.add_sink(std::make_unique<rt::GraphSvgSink>(cl.graphs_folder));
  output.set_graphics_enabled(!cl.graphs_folder.empty() || !cl.html_path.empty());
}
// tolma could not run the program at all (bad command line, no module, an
// unreadable program file): distinct from the steps' own results.
constexpr int kExitCannotRun = 3;

constexpr int kExitWarnings = 1;
constexpr int kExitErrors = 2;

int exit_status(int32_t worst_code) {
  if (worst_code >= 8) return kExitErrors;
  if (worst_code >= 4) return kExitWarnings;
  return 0;
}

// Runs the program file of the command line; the process's exit status.
int run_tolma(int argc, char** argv) {
  rt::keep_blas_on_one_thread();
  // An interrupted run removes the files it was writing. A write past the
  // file-size limit fails like one on a full disk, with a message and the
  // earlier file kept, instead of ending the process at once.
  rt::remove_partial_files_on_interrupt();
  std::signal(SIGXFSZ, SIG_IGN);
  CommandLine cl;
  try {
    cl = read_command_line(argc, argv);
  } catch (const std::exception& e) {
    rt::log_line(rt::LogClass::kError, "%s", e.what());
    print_usage(stderr);
    return kExitCannotRun;
  }
  if (cl.help) {
    print_usage(stdout);
    return 0;
  }
  try {
    rt::Host host;
    host.messages().set_recording(false);
    for (const std::string& setting : cl.registry_settings) host.registry().set_from_setting(setting);
    rt::LoadedModule module(host, cl.module_path);
    if (cl.version) {
      print_version(module.version());
      if (cl.program_path.empty()) return 0;
    }
    const rt::Program program = rt::parse_program(rt::read_program_file(cl.program_path));
    check_options_statements(host.options(), program);
    set_up_data_and_output(host, cl);
    int32_t worst = 0;
    size_t next_options = 0;
    for (size_t k = 0; k < program.steps.size(); ++k) {
      const rt::ProgramStep& step = program.steps[k];
      for (; next_options < program.options_statements.size() &&
             program.options_statements[next_options].steps_before <= k;
           ++next_options)
        host.options().apply_statement(program.options_statements[next_options].text);
      host.apply_memory_options();
      rt::set_step_source(step.text, step.first_line, step.first_column);
      host.output().set_step_heading("The TOLMA Procedure (PROC TOLMA statement at line " +
                                     std::to_string(step.first_line) + ")");
      const int32_t code = host.step().run_step([&] { module.procedure()(); });
      // The module has said why it cannot run; no later step would either.
      if (code == kCodeCannotRun) return kExitCannotRun;
      if (code > 0)
        rt::log_line(code >= 8 ? rt::LogClass::kError : rt::LogClass::kWarning,
                     "the step at line %d ended with completion code %d", step.first_line, code);
      worst = std::max(worst, code);
    }
    // A report or table file that could not be written is an error of the
    // run, whatever the steps' codes.
    if (!host.output().finish()) return kExitErrors;
    return exit_status(worst);
  } catch (const rt::ProgramError& e) {
    rt::log_line(rt::LogClass::kError, "%s: %s", cl.program_path.c_str(), e.what());
    return kExitCannotRun;
  } catch (const std::exception& e) {
    rt::log_line(rt::LogClass::kError, "%s", e.what());
    return kExitCannotRun;
  }
}

// Ends the process once the run is over. Everything the run owns ended with
// the host: its files are closed, renamed or removed and its threads joined.
// What is left is memory, of the heap and of the libraries loaded (the
// BLAS's buffers among them), which the process's end drops at once, where
// the finalisers of the static objects and of the libraries would free it
// piece by piece. The standard streams are flushed first. Under the address
// sanitizer the usual exit stays, for its leak check runs there.
[[noreturn]] void end_process(int status) {
#if defined(__SANITIZE_ADDRESS__)
  std::exit(status);
#else
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}

}  // namespace

int main(int argc, char** argv) { end_process(run_tolma(argc, argv)); }
