/*
 * Builds the process's host and wires its records into the vector that a module receives. The
 * constructor creates the stores, registers the host, links the context records, fills the vector
 * and then has each service group install itself. After that attach_module() can hand the vector
 * over, and the destructor undoes the registration.
 */
#include "host.h"

#include <cctype>
#include <stdexcept>

#include "bridge_modules.h"
#include "callback_services.h"
#include "core_services.h"
#include "diagnostic_services.h"
#include "host_extensions.h"
#include "kernel_threads.h"
#include "paged_files.h"
#include "sort_services.h"
#include "tree_services.h"
#include "utility_files.h"

namespace rt {
namespace {
Host* the_host = nullptr;
}  // namespace

Host& current_host() {
  if (the_host == nullptr) throw std::logic_error("no host is running");
  return *the_host;
}

Host::Host()
    : utility_files_(std::make_unique<UtilityFileStore>()),
      paged_files_(std::make_unique<PagedFileStore>()),
      callbacks_(std::make_unique<CallbackRegistry>()),
      threads_(std::make_unique<KernelThreads>()),
      extensions_(std::make_unique<HostExtensions>(*threads_)) {
  // Throwing here leaves the_host alone: the destructor does not run for an object whose
  // constructor threw, so the first host stays registered.
  if (the_host != nullptr) throw std::logic_error("a host is already running");
  the_host = this;

  procedure_link_.step_context = &step_context_;
  procedure_context_.selector = 1;
  procedure_context_.link = &procedure_link_;
  procedure_context_.program_context = &procedure_context_;
  locale_.collation = &collation_;
  host_words_.capability_word = &capability_word_;
  // Taken once from the C locale in force now; a later setlocale does not alter the table.
  for (int c = 0; c < 256; ++c) upper_case_[c] = static_cast<uint8_t>(std::toupper(c));

  // The vector holds raw addresses of this object's members, so it is valid only while the host
  // lives.
  vector_.tables = tables_.table_array();
  vector_.table_used = tables_.used_flags();
  vector_.procedure_context = &procedure_context_;
  vector_.upper_case_table = upper_case_.data();
  vector_.locale = &locale_;
  vector_.thread_context_slot = &thread_context_word_;
  vector_.host_words = &host_words_;
  vector_.kernel_services = &kernel_services_;
  vector_.mode = 0;

  install_core_services(*this);
  install_diagnostic_services(*this);
  install_utility_file_services(*this);
  install_paged_file_services(*this);
  install_sort_services(*this);
  install_tree_services(*this);
  install_callback_services(*this);
  install_thread_services(*this);
  install_extension_services(*this);
  install_bridge_module_services(*this);
}

Host::~Host() {
  // Workers and host threads may still call services while they end, so
  // they go while this host is still the current one.
  extensions_.reset();
  // The extensions were built on a reference to the threads, so the threads must go second.
  threads_.reset();
  the_host = nullptr;
}

const ImageInformation* Host::attach_module(ZavMainFn zav_main, void* data) {
  return zav_main(&vector_, data);
}

}  // namespace rt
