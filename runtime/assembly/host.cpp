#include "host/host.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "assembly/bridge_modules.h"
#include "bridges/roc_threads.h"
#include "host/callback_services.h"
#include "host/core_services.h"
#include "data/column_summary_service.h"
#include "data/data_set_services.h"
#include "data/last_read_service.h"
#include "data/observation_range_service.h"
#include "data/data_set_store.h"
#include "host/debug_services.h"
#include "fp_exception_hook.h"
#include "host/fp_exception_services.h"
#include "output/kernel_logger.h"
#include "host/kernel_name_values.h"
#include "host/kernel_text_services.h"
#include "output/message_log.h"
#include "output/message_services.h"
#include "host/option_services.h"
#include "output/output_system.h"
#include "memory/pool_registry.h"
#include "memory/pool_services.h"
#include "host/registry.h"
#include "host/registry_services.h"
#include "host/sweep_service.h"
#include "programs/symbol_services.h"
#include "programs/symbol_table.h"
#include "host/system_options.h"
#include "output/text_objects.h"
#include "host/time_services.h"
#include "extensions/host_extensions.h"
#include "threads/kernel_threads.h"
#include "memory/paged_files.h"
#include "sort/record_sort.h"
#include "sort/sort_services.h"
#include "sort/tree_services.h"
#include "memory/utility_files.h"
#include "data/parsed_by_variables.h"
#include "data/run_input_files.h"
#include "statements/parser_services.h"
#include "statements/statement_data_sets.h"
#include "statements/parse_record_services.h"
#include "programs/program_services.h"

namespace rt {
namespace {
Host* the_host = nullptr;
}  // namespace

Host& current_host() {
  if (the_host == nullptr) throw std::logic_error("no host is running");
  return *the_host;
}

Host* running_host() { return the_host; }

Host::Host()
    : pools_(std::make_unique<PoolRegistry>(step_, tables_.faults())),
      messages_(std::make_unique<MessageLog>()),
      debug_output_(std::make_unique<DebugOutput>()),
      fp_exception_notes_(std::make_unique<FpExceptionNotes>()),
      options_(std::make_unique<SystemOptions>()),
      registry_(std::make_unique<Registry>()),
      symbols_(std::make_unique<SymbolTable>()),
      name_values_(std::make_unique<NameValues>()),
      utility_files_(std::make_unique<UtilityFileStore>()),
      paged_files_(std::make_unique<PagedFileStore>()),
      callbacks_(std::make_unique<CallbackRegistry>()),
      threads_(std::make_unique<KernelThreads>()),
      extensions_(std::make_unique<HostExtensions>(*threads_)) {
  if (the_host != nullptr) throw std::logic_error("a host is already running");
  the_host = this;

  procedure_link_.step_context = &step_context_;
  procedure_context_.selector = 1;
  procedure_context_.link = &procedure_link_;
  procedure_context_.program_context = &procedure_context_;
  locale_.collation = &collation_;
  host_words_.capability_word = &capability_word_;
  for (int c = 0; c < 256; ++c) upper_case_[c] = static_cast<uint8_t>(std::toupper(c));

  vector_.tables = tables_.table_array();
  vector_.table_used = tables_.used_flags();
  vector_.procedure_context = &procedure_context_;
  vector_.upper_case_table = upper_case_.data();
  vector_.locale = &locale_;
  vector_.thread_context_slot = &thread_context_word_;
  vector_.host_words = &host_words_;
  vector_.kernel_services = &kernel_services_;
  vector_.mode = 0;

  data_sets_ = std::make_unique<DataSetStore>(input_handle_routines(), output_handle_routines());
  input_files_ = std::make_unique<RunInputFiles>();
  output_ = std::make_unique<OutputSystem>(*this);
  data_sets_->set_name_rule_source([this] {
    NameRule rule = NameRule::kV7;
    const std::string* text = options_->text("VALIDVARNAME");
    if (text != nullptr) parse_name_rule(*text, &rule);
    return rule;
  });
  // The host reads a data set, sorts records in memory, maps the pages of
  // the largest pool blocks and of the work files' memory and computes the
  // nearest-neighbour ROC curves on as many threads as THREADS and
  // CPUCOUNT allow.
  auto runtime_threads = [this] { return this->runtime_threads(); };
  data_sets_->set_reader_threads_source(runtime_threads);
  data_sets_->set_data_memory_source(
      [this] { return static_cast<uint64_t>(options_->number("DATAMEMORY").value_or(0)); });
  set_sort_thread_source(runtime_threads);
  set_roc_thread_source(runtime_threads);
  pools_->set_thread_source(runtime_threads);
  utility_files_->memory().set_thread_source(runtime_threads);
  pools_->set_idle_memory_release([this](int64_t bytes) { utility_files_->memory().let_kept_go(bytes); });
  pools_->set_statement_line_source(&processed_statement_line);
  data_sets_->set_by_group_listener(
      [this](int64_t number, const std::string& line) { output_->set_by_group(number, line); });

  install_core_services(*this);
  install_pool_services(*this);
  install_message_services(*this);
  install_debug_services(*this);
  install_fp_exception_services(*this);
  install_option_services(*this);
  install_registry_services(*this);
  install_symbol_services(*this);
  install_time_services(*this);
  install_kernel_name_values(*this);
  install_kernel_logger(*this);
  install_kernel_text_services(*this);
  install_utility_file_services(*this);
  install_paged_file_services(*this);
  install_sort_services(*this);
  install_tree_services(*this);
  install_callback_services(*this);
  install_thread_services(*this);
  install_extension_services(*this);
  install_bridge_module_services(*this);
  install_sweep_services(*this);
  install_data_set_services(*this);
  install_last_read_service(*this);
  install_observation_range_service(*this);
  install_column_summary_service(*this);
  install_text_services(*this);
  install_output_services(*this);
  install_parser_services(*this);
  parser_data_sets_ = std::make_unique<StoreStepDataSets>(*data_sets_);
  set_step_data_sets(parser_data_sets_.get());
  step_.add_step_hooks(nullptr, [this] { parser_data_sets_->forget_step(); });
  // The step's data sets stay inputs until every file of the step is in
  // place: the end hooks run in order, and the output's came before.
  step_.add_step_hooks(nullptr, [this] { input_files_->forget_step(); });
  install_parsed_by_variables(*this);
  install_parse_record_services(*this);
  install_program_services(*this);
}

void Host::apply_memory_options() {
  const auto limit = static_cast<int64_t>(options_->number("DATAMEMORY").value_or(0));
  const auto bounded = [limit](int64_t budget) { return limit > 0 ? std::min(budget, limit) : budget; };
  utility_files_->memory().set_budget(bounded(StreamMemory::default_budget()));
  set_sort_memory_budget(bounded(kDefaultSortMemoryBytes));
}

int Host::runtime_threads() const {
  const double threads = options_->number("THREADS").value_or(0);
  const double cpus = options_->number("CPUCOUNT").value_or(1);
  return threads != 0 && cpus > 1 ? static_cast<int>(cpus) : 1;
}

Host::~Host() {
  // Workers and host threads may still call services while they end, so
  // they go while this host is still the current one.
  extensions_.reset();
  threads_.reset();
  output_.reset();
  set_step_data_sets(nullptr);
  parser_data_sets_.reset();
  data_sets_.reset();
  // The sort's thread count reads this host's options.
  set_sort_thread_source(nullptr);
  // The pools outlive the work files, whose idle memory they let go.
  pools_->set_idle_memory_release(nullptr);
  // The numeric library's reports reach this host (and, in a program that
  // links the module in as well, through its service vector): once it has
  // gone they go nowhere.
  install_fp_exception_reporter(nullptr);
  the_host = nullptr;
}

const ImageInformation* Host::attach_module(ZavMainFn zav_main, void* data) {
  return zav_main(&vector_, data);
}

}  // namespace rt
