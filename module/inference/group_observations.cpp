/*
 * Totals observations and risk-set rows over the strata for_each_accepted visits; observations
 * count as read, before acceptance, so their sum is an upper bound.
 */
#include "inference/group_observations.h"

double accepted_observation_bound(const PreparedData* data) {
  double count = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (stratum_has_blocks(s)) count += s->obs_read;
  return count;
}

int32_t risk_set_row_total(const PreparedData* data) {
  int32_t count = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (stratum_has_blocks(s)) count += s->group_count;
  return count;
}
