// Tuning phases of the random-walk Metropolis engine: each phase runs
// `phase_size` steps and measures the acceptance rate r. Out of the band
// around the target t the covariance is re-estimated from the phase's
// draws and the scale is multiplied by
//   Phi^-1(t/2) / Phi^-1(r/2),
// or by log(t)/log(0.002) when nothing was accepted and log(t)/log(0.8)
// when everything was. Tuning ends at the first in-band phase from
// `min_phases` on, or after `max_phases` phases. The TuningHistory table
// shows each phase with the scale it ran with.
#include <algorithm>
#include <cmath>

#include "distributions.h"
#include "host/data_objects.h"
#include "host/table_instance.h"
#include "mcmc/random_walk_metropolis.h"

namespace {

// log(0.002) and log(0.8): the rates a phase that accepted nothing, or
// everything, is taken to have had.
constexpr double kLogNoneAccepted = -6.214608098422191;
constexpr double kLogAllAccepted = -0.2231435513142097;

HostObject* open_tuning_table(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  c->tuning_object = create_data_object(c->output_manager, "TuningHistory", literal_label("Tuning"));
  add_table_column(c->tuning_object, ColumnSpec{kColumnNumeric, "Phase", &a->phase});
  add_table_column(c->tuning_object, ColumnSpec{kColumnNumeric, "Scale", &c->scale});
  add_table_column(c->tuning_object, ColumnSpec{kColumnNumeric, "AcceptRate", &a->accept_rate});
  end_table_columns(c->tuning_object);
  return open_table_instance(c->output_manager, c->tuning_object, "Quor.MCMC.TuningHistory");
}

double rescaled(const RwmControl* c) {
  const RwmAcceptance* a = c->acceptance;
  const double t = c->target_accept;
  if (a->accepted == 0) return c->scale * std::log(t) / kLogNoneAccepted;
  if (a->rejected == 0) return c->scale * std::log(t) / kLogAllAccepted;
  return c->scale * normal_quantile(t / 2) / normal_quantile(a->accept_rate / 2);
}

}  // namespace

int32_t tune_metropolis_scale(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  RwmTuningState* t = c->tuning;
  const int32_t d = c->n_parms;
  a->phase = 1;
  if (c->print_history) c->tuning_instance = open_tuning_table(c);
  int32_t status = kRwmSuccess;
  while (a->phase <= c->max_phases) {
    std::fill_n(t->phase_draws, static_cast<int64_t>(c->phase_size) * d, 0.0);
    std::fill_n(t->phase_mean, d, 0.0);
    std::fill_n(t->scatter, static_cast<int64_t>(d) * (d + 1) / 2, 0.0);
    std::fill_n(c->step->normal_work, d, 0.0);
    a->accepted = a->rejected = 0;
    for (int32_t k = 0; k < c->phase_size; ++k) {
      status = std::max(status, take_metropolis_step(c->step));
      if (status > kRwmWarning) return status;
      double* row = t->phase_draws + static_cast<int64_t>(k) * d;
      for (int32_t j = 0; j < d; ++j) {
        row[j] = c->parms[j];
        t->phase_mean[j] += c->parms[j] / c->phase_size;
      }
    }
    a->accept_rate = static_cast<double>(a->accepted) / c->phase_size;
    const bool out_of_band = a->accept_rate < a->band_low || a->accept_rate > a->band_high;
    a->in_band = out_of_band ? 0 : 1;
    if (c->print_history) emit_table_row(c->tuning_object);
    if (!out_of_band) {
      if (a->phase >= c->min_phases) break;
    } else {
      status = std::max(status, update_proposal_covariance(t));
      if (status > kRwmWarning) return status;
      c->scale = rescaled(c);
    }
    a->phase += 1;
  }
  if (c->print_history) {
    end_table_rows(c->tuning_object, kKeyEndRows291);
    close_table_instance(c->output_manager, c->tuning_instance);
  }
  return status;
}
