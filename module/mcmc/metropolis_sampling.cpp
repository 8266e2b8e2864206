// The random-walk Metropolis step, and the burn-in and sampling passes.
//
// A step proposes x' = x + (scale / sqrt(d)) L z, z standard normal and L
// the lower Cholesky factor of the proposal covariance, and accepts it with
// probability min(1, exp(lp(x') - lp(x))). The sampling pass writes every
// kept draw (iterations nbi + 1, nbi + 1 + thin, ...) to the engine's
// PosteriorSample output and sums the draws and their log likelihoods for
// DIC = Dbar + pD, Dbar = -2 mean(log L), pD = Dbar - (-2 log L(mean)).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/description/design_copies.h"
#include "host/data_objects.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "mcmc/random_walk_metropolis.h"
#include "mcmc/sample_column_layout.h"
#include "mcmc/sampling_progress.h"
#include "missing_values.h"
#include "packed_index.h"
#include "rng/random_stream.h"
#include "trap_exp_pow.h"

namespace {

// A log posterior the step treats as no value at all: minus the square
// root of the largest double.
constexpr double kNoPosterior = -1.3407807929942596e154;
// The Phase cell of the burn-in and sampling rows: the special missing
// values of kinds 0xBD (.B) and 0xAC (.S).
constexpr uint8_t kBurnInPhase = 0xBD;
constexpr uint8_t kSamplingPhase = 0xAC;
// The output manager's request that announces a data object bound for a
// data set.
constexpr char kForDataSet[] = "DS";
constexpr char kGenericVariable[] = "GenericVariable";
// The clock is read once every this many steps: a step of a small model
// costs little more than a read.
constexpr double kStepsBetweenClockReads = 64;

void open_sample_output(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  HostObject* object = create_data_object(c->output_manager, "PosteriorSample", literal_label("Posterior Samples"));
  c->sample_object = object;
  add_table_column(object, ColumnSpec{kColumnNumeric, "Iteration", &a->iteration});
  SampleColumnLayout* layout = c->sample_layout;
  const int32_t columns = layout != nullptr ? layout->count : c->n_parms;
  for (int32_t k = 0; k < columns; ++k) {
    const int32_t j = layout != nullptr ? layout->parameter[k] : k;
    const ColumnNameRef& name = layout != nullptr ? layout->names[k] : c->parm_names[j];
    char text[kInstanceNameBufferSize] = {};
    std::memcpy(text, name.text, static_cast<size_t>(std::clamp(name.length, 0, kInstanceNameBufferSize - 1)));
    ColumnSpec column{kColumnNumeric, text, j == kNoSampledParameter ? &layout->missing : &c->parms[j]};
    column.label = host_text_from_literal(name.text, name.length);
    column.column_template = kGenericVariable;
    add_table_column(object, column);
  }
  ColumnSpec loglike{kColumnNumeric, "LogLike", &c->parms[c->n_parms]};
  loglike.label = literal_label("Log Likelihood");
  loglike.column_template = kGenericVariable;
  add_table_column(object, loglike);
  ColumnSpec logpost{kColumnNumeric, "LogPost", &a->current_log_post};
  logpost.label = literal_label("Log Posterior Density");
  logpost.column_template = kGenericVariable;
  add_table_column(object, logpost);
  end_table_columns(object);
  MethodArgument for_data_set[] = {text_argument(kKeyPositional, kForDataSet)};
  check_host_call(invoke_method(c->output_manager, nullptr, kMethodManagerRequest451, 1, for_data_set));
  MethodArgument open[] = {object_result_argument(kKeyPositional), object_argument(kKeyPositional, object),
                           text_argument(kKeyTemplate, "Quor.MCMC.PosteriorSample"),
                           address_argument(kKeyDataObjectName, c->sample_data, kArgBuffer)};
  check_host_call(invoke_method(c->output_manager, nullptr, kMethodOpenInstance, 4, open));
  c->sample_instance = static_cast<HostObject*>(open[0].value.pointer);
}

void close_sample_output(RwmControl* c) {
  end_table_rows(c->sample_object, kKeyEndRows300);
  close_table_instance(c->output_manager, c->sample_instance);
  check_host_call(invoke_method(c->output_manager, nullptr, kMethodManagerRequest451, 0, nullptr));
}

// The one-row BurnInHistory or SamplingHistory table.
void write_history(RwmControl* c, const char* name, const char* label, const char* template_name, uint8_t phase,
                   int32_t iterations) {
  RwmAcceptance* a = c->acceptance;
  HostObject* table = create_data_object(c->output_manager, name, literal_label(label));
  add_table_column(table, ColumnSpec{kColumnNumeric, "Phase", &c->phase_cell});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Scale", &c->scale});
  add_table_column(table, ColumnSpec{kColumnNumeric, "AcceptRate", &a->accept_rate});
  end_table_columns(table);
  HostObject* instance = open_table_instance(c->output_manager, table, template_name);
  a->accept_rate = static_cast<double>(a->accepted) / iterations;
  c->phase_cell = make_missing_value(phase);
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(c->output_manager, instance);
  if (phase == kBurnInPhase) {
    c->burnin_object = table;
    c->burnin_instance = instance;
  } else {
    c->sampling_object = table;
    c->sampling_instance = instance;
  }
}

void start_pass(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  a->accepted = a->rejected = 0;
  if (RwmResult* r = c->result) r->mean_deviance = r->deviance_at_mean = r->effective_parms = r->dic = 0;
  std::fill_n(a->kept_sum, c->n_parms, 0.0);
}

// The DIC pieces from the kept draws; the point becomes the posterior mean.
void finish_dic(RwmControl* c) {
  RwmResult* r = c->result;
  RwmAcceptance* a = c->acceptance;
  const int32_t d = c->n_parms;
  r->mean_deviance = r->mean_deviance / a->kept_count * -2;
  for (int32_t j = 0; j < d; ++j) {
    a->kept_sum[j] /= a->kept_count;
    c->parms[j] = a->kept_sum[j];
  }
  // Called for the log likelihood it leaves in the point's last slot.
  (void)c->log_posterior(c->parms, c->user_data);
  r->deviance_at_mean = -2 * c->parms[d];
  r->effective_parms = r->mean_deviance - r->deviance_at_mean;
  r->dic = r->mean_deviance + r->effective_parms;
}

}  // namespace

int32_t take_metropolis_step(RwmStepContext* s) {
  RwmControl* c = s->control;
  RwmAcceptance* a = s->acceptance;
  const int32_t d = c->n_parms;
  if (std::fmod(++a->steps_done, kStepsBetweenClockReads) == 0)
    note_sampling_progress(&a->clock, a->steps_done, a->steps_planned);
  double* point = c->parms;
  std::memcpy(a->saved_point, point, static_cast<size_t>(d + 1) * sizeof(double));
  const double step = c->scale / std::sqrt(static_cast<double>(d));
  for (int32_t i = 0; i < d; ++i) {
    s->normal_work[i] = normal_variates(c->rng);
    double sum = 0;
    for (int32_t k = 0; k <= i; ++k) sum += s->factor[packed_index(i, k)] * s->normal_work[k];
    point[i] += step * sum;
  }
  const double lp = c->log_posterior(point, c->user_data);
  bool accept = false;
  if (!is_missing(lp) && lp != kNoPosterior)
    accept = lp > a->current_log_post || trap_exp(lp - a->current_log_post) > uniform_fill(c->rng);
  if (accept) {
    ++a->accepted;
    a->current_log_post = lp;
  } else {
    std::memcpy(point, a->saved_point, static_cast<size_t>(d + 1) * sizeof(double));
    ++a->rejected;
  }
  return kRwmSuccess;
}

int32_t run_metropolis_sampling(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  const int32_t d = c->n_parms;
  if (c->start != nullptr) {
    std::memcpy(c->parms, c->start, static_cast<size_t>(d + 1) * sizeof(double));
    a->current_log_post = c->log_posterior(c->parms, c->user_data);
  }
  int32_t status = kRwmSuccess;
  start_pass(c);
  for (int32_t k = 0; k < c->nbi; ++k) {
    status = std::max(status, take_metropolis_step(c->step));
    if (status > kRwmWarning) return status;
  }
  if (c->print_history && c->nbi != 0)
    write_history(c, "BurnInHistory", "Burn-In", "Quor.MCMC.BurnInHistory", kBurnInPhase, c->nbi);
  start_pass(c);
  open_sample_output(c);
  for (int32_t k = 0; k < c->nmc; ++k) {
    status = std::max(status, take_metropolis_step(c->step));
    if (status > kRwmWarning) return status;
    if (k % c->thin != 0) continue;
    a->iteration = static_cast<double>(c->nbi) + k + 1;
    emit_table_row(c->sample_object);
    if (RwmResult* r = c->result) {
      r->mean_deviance += c->parms[d];
      for (int32_t j = 0; j < d; ++j) a->kept_sum[j] += c->parms[j];
    }
  }
  if (c->result != nullptr) finish_dic(c);
  close_sample_output(c);
  if (c->print_history)
    write_history(c, "SamplingHistory", "Sampling", "Quor.MCMC.SamplingHistory", kSamplingPhase, c->nmc);
  return status;
}
