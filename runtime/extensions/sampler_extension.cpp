/*
 * Hands out extension objects and sampler instances as plain handles, and looks each handle up
 * among the live objects before acting on it. load() makes an extension, its create entry makes an
 * instance, and the instance's two entries destroy it or run the chain into its own rows. The
 * callbacks capture nothing, so they reach the tables through the current host.
 */
#include "extensions/sampler_extension.h"

#include "extensions/block_sampler_chain.h"
#include "extensions/extension_faults.h"
#include "extensions/host_extensions.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"

namespace rt {
namespace {

BlockSamplers& samplers() { return current_host().extensions().block_samplers(); }

}  // namespace

BlockSamplers::~BlockSamplers() {
  instances_.take_all();
  extensions_.take_all();
}

HostExtension* BlockSamplers::load() {
  auto record = std::make_unique<ExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](SamplerExtension* extension) {
    if (samplers().extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of sampler extension %p, which is not live", static_cast<void*>(extension));
  });
  record->ops.create =
      memory_guarded_lambda([](SamplerExtension* extension, const uint8_t*, int64_t) -> SamplerInstance* {
        // The handle is tested first, so the failure injection is asked only about calls on a live
        // extension.
        if (samplers().extensions_.find(extension) == nullptr || extension_call_fails()) return nullptr;
        return samplers().create_instance();
      });
  return reinterpret_cast<HostExtension*>(extensions_.add(std::move(record)));
}

SamplerInstance* BlockSamplers::create_instance() {
  // One table serves every instance. It is filled by position, destroy before run, so the order
  // must follow the members of SamplerInstanceOperations.
  static const SamplerInstanceOperations kOperations{
      memory_guarded_lambda([](SamplerInstance** instance, SamplerControl*) {
        if (instance == nullptr || *instance == nullptr) return;
        // The caller's pointer is cleared even when the handle was not live, so a second destroy
        // through it returns at the check above.
        if (samplers().instances_.take(*instance) == nullptr)
          log_line(LogClass::kError, "destroy of sampler %p, which is not live", static_cast<void*>(*instance));
        *instance = nullptr;
      }),
      memory_guarded_lambda([](SamplerInstance* instance, SamplerControl* control) -> int32_t {
        InstanceRecord* record = samplers().instances_.find(instance);
        if (record == nullptr || control == nullptr) return kSamplerBadControl;
        if (extension_call_fails()) return kSamplerBadControl;
        return run_block_sampler_chain(control, record->rows);
      }),
  };
  auto record = std::make_unique<InstanceRecord>();
  record->ops.operations = &kOperations;
  return instances_.add(std::move(record));
}

}  // namespace rt
