// The stand-in host: builds the HostVector and KernelServices the module is
// handed at load time, owns the service tables and the step's life, and
// gives each group of services a place to install itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host_vector.h"
#include "kernel_services.h"
#include "module_records.h"
#include "host/service_tables.h"
#include "host/step_control.h"

namespace rt {

class DataSetStore;
class StoreStepDataSets;
class DebugOutput;
class FpExceptionNotes;
class MessageLog;
class NameValues;
class OutputSystem;
class PoolRegistry;
class Registry;
class RunInputFiles;
class SymbolTable;
class SystemOptions;
class CallbackRegistry;
class HostExtensions;
class KernelThreads;
class PagedFileStore;
class UtilityFileStore;

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostVector* vector() { return &vector_; }
  KernelServices* kernel_services() { return &kernel_services_; }
  ServiceTables& tables() { return tables_; }
  StepControl& step() { return step_; }
  StepContext& step_context() { return step_context_; }
  ProcedureContext& procedure_context() { return procedure_context_; }
  UtilityFileStore& utility_files() { return *utility_files_; }
  PagedFileStore& paged_files() { return *paged_files_; }
  CallbackRegistry& callbacks() { return *callbacks_; }
  KernelThreads& threads() { return *threads_; }
  HostExtensions& extensions() { return *extensions_; }

  PoolRegistry& pools() { return *pools_; }
  MessageLog& messages() { return *messages_; }
  DebugOutput& debug_output() { return *debug_output_; }
  FpExceptionNotes& fp_exception_notes() { return *fp_exception_notes_; }
  SystemOptions& options() { return *options_; }
  // Applies DATAMEMORY= (when set) to the memory the work files may hold
  // and to the sort's, as it bounds a data set's values; the defaults
  // when it is 0. Called before each step, once its OPTIONS are applied.
  void apply_memory_options();
  // The threads that THREADS and CPUCOUNT allow the runtime's own work
  // (reading, sorting, mapping pages, resampling): CPUCOUNT with THREADS,
  // else one.
  int runtime_threads() const;
  DataSetStore& data_sets() { return *data_sets_; }
  RunInputFiles& input_files() { return *input_files_; }
  OutputSystem& output() { return *output_; }
  Registry& registry() { return *registry_; }
  SymbolTable& symbols() { return *symbols_; }
  NameValues& name_values() { return *name_values_; }
  const NameValues& name_values() const { return *name_values_; }

  // Hands the vector to a module's load entry and keeps its image information.
  const ImageInformation* attach_module(ZavMainFn zav_main, void* data);

 private:
  ServiceTables tables_;
  StepControl step_;
  std::unique_ptr<PoolRegistry> pools_;
  std::unique_ptr<MessageLog> messages_;
  std::unique_ptr<DebugOutput> debug_output_;
  std::unique_ptr<FpExceptionNotes> fp_exception_notes_;
  std::unique_ptr<SystemOptions> options_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<SymbolTable> symbols_;
  std::unique_ptr<NameValues> name_values_;
  std::unique_ptr<DataSetStore> data_sets_;
  std::unique_ptr<RunInputFiles> input_files_;
  std::unique_ptr<StoreStepDataSets> parser_data_sets_;
  std::unique_ptr<OutputSystem> output_;
  StepContext step_context_{};
  ProcedureLink procedure_link_{};
  ProcedureContext procedure_context_{};
  CollationRecord collation_{};
  LocaleRecord locale_{};
  uint32_t capability_word_ = 0;
  HostWords host_words_{};
  std::array<uint8_t, 256> upper_case_{};
  void* thread_context_word_ = nullptr;
  KernelServices kernel_services_{};
  HostVector vector_{};
  std::unique_ptr<UtilityFileStore> utility_files_;
  std::unique_ptr<PagedFileStore> paged_files_;
  std::unique_ptr<CallbackRegistry> callbacks_;
  std::unique_ptr<KernelThreads> threads_;
  std::unique_ptr<HostExtensions> extensions_;
};

// The one host of this process (the runtime runs one host at a time).
Host& current_host();
// The same, or null when no host is running (parts of the runtime that
// also serve tests without one).
Host* running_host();

}  // namespace rt
