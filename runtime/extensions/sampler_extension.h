// The block-sampler extension ("kqbsamp", interface/block_sampler.h): its
// extension objects and sampler instances. An instance holds the kept
// draws of its last run (extensions/sample_rows.h) until it is destroyed;
// the chain itself is extensions/block_sampler_chain.h.
#pragma once

#include <cstddef>
#include <memory>

#include "block_sampler.h"
#include "extensions/sample_rows.h"
#include "host/live_objects.h"

struct HostExtension;

namespace rt {

class BlockSamplers {
 public:
  BlockSamplers() = default;
  ~BlockSamplers();
  BlockSamplers(const BlockSamplers&) = delete;
  BlockSamplers& operator=(const BlockSamplers&) = delete;

  HostExtension* load();

  size_t live_extensions() const { return extensions_.size(); }
  size_t live_instances() const { return instances_.size(); }

 private:
  struct ExtensionRecord {
    SamplerExtension ops;
  };
  struct InstanceRecord {
    SamplerInstance ops;
    SampleRows rows;
  };

  SamplerInstance* create_instance();

  LiveObjects<SamplerExtension, ExtensionRecord> extensions_;
  LiveObjects<SamplerInstance, InstanceRecord> instances_;
};

}  // namespace rt
