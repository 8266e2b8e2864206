// The subjects of one BY group as the ROC analyses compare them: the
// observations the fit used (read through the procedure's model access),
// sorted by time, with the risk score of every model compared, the linear
// predictor x'b plus the offset.
#pragma once

#include <span>

#include "bridges/roc_statements.h"
#include "bridges/survival_sample.h"

struct RocModelAccess;

namespace rt {

// A model to compare: its label and its p coefficients (0 for the
// parameters it leaves out).
struct ModelCoefficients {
  const char* label;
  const double* beta;
};

struct RocModel {
  explicit RocModel(HostPool* pool)
      : label(PoolAllocator<char>(pool)), marker(PoolAllocator<double>(pool)), ranks(pool) {}
  PoolString label;
  PoolVector<double> marker;   // one per subject, in the sample's order
  MarkerRanks ranks;
};

struct RocGroupSample {
  explicit RocGroupSample(HostPool* pool)
      : time(PoolAllocator<double>(pool)), weight(PoolAllocator<double>(pool)), event(PoolAllocator<uint8_t>(pool)),
        models(PoolAllocator<RocModel>(pool)) {}
  PoolVector<double> time, weight;
  PoolVector<uint8_t> event;
  PoolVector<RocModel> models;

  SurvivalSample subjects() const { return {time, event, weight}; }
};

// Reads the group's observations and scores them by each model's
// coefficients (p each); then sorts the subjects by time (equal times keep
// their order) and ranks every model's scores.
void collect_group_sample(const RocModelAccess& access, int32_t parameter_count,
                          std::span<const ModelCoefficients> models, HostPool* pool, RocGroupSample* out);

}  // namespace rt
