#include "bridges/postfit_bridge.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "bridge_objects.h"
#include "bridges/bridge_memory.h"
#include "bridges/postfit_analyses.h"
#include "bridges/fit_store_file.h"
#include "bridges/postfit_files.h"
#include "bridges/postfit_messages.h"
#include "bridges/postfit_statements.h"
#include "bridges/scoring_code.h"
#include "host_object.h"
#include "output/output_system.h"
#include "output/report_tables.h"
#include "host/host.h"
#include "parse_record.h"
#include "statements/parse_record_services.h"
#include "memory/pool_registry.h"
#include "postfit_model_access.h"

namespace rt::postfit {
namespace {

// The marks of operation 24.
constexpr int64_t kMarkItemsComplete = 4;

// Everything the bridge keeps for a step, from the step's pool of its own.
struct BridgeState {
  explicit BridgeState(HostPool* pool)
      : pool(pool), statements(PoolAllocator<PostfitStatement>(pool)), files(PoolAllocator<PostfitFile>(pool)) {}
  HostPool* pool;
  BridgeOperations operations{};
  PostfitItemStore item_store{};
  PostfitFitStatistics fit_statistics{};
  CovarianceTypeRecord covariance_types{};
  PoolVector<PostfitStatement> statements;
  // The text of each STORE and CODE statement's file, group after group.
  PoolVector<PostfitFile> files;
  // The BY group's fit, in a pool of the group's own.
  std::optional<BridgePool> group_pool;
  std::optional<StoredFit> fit;
  // A part of the group's fit could not be kept: the group has none, and
  // the items that follow are not kept either.
  bool fit_lost = false;
  // The code of a start that failed: every BY group reports it, since its
  // statements could not be read.
  int32_t start_code = 0;
};

BridgeState* state_of(PostfitBridge* bridge) {
  return bridge != nullptr ? static_cast<BridgeState*>(bridge->bridge_state) : nullptr;
}

void raise_code(PostfitBridge* bridge, int32_t code) {
  bridge->completion_code = std::max(bridge->completion_code, code);
}

// DIVISOR=0 divides no row: the statement is refused, and the step ends as
// for any statement in error, before a group is fitted. The termination
// handler ends the bridge's state, so nothing of it is touched after.
void refuse_zero_divisors(const PoolVector<PostfitStatement>& statements) {
  for (const PostfitStatement& statement : statements) {
    const PoolVector<double>& divisors = statement.options.divisors;
    for (size_t r = 0; r < divisors.size(); ++r) {
      if (divisors[r] != 0) continue;
      write_postfit_message(kPostfitDivisorZero, postfit_keyword(statement.kind),
                            postfit_row_label(statement, divisors.size() == 1 ? 0 : r).c_str());
      current_host().step().end_step(kCodeStatementError, 0);
    }
  }
}

// ---- the operations

int64_t start_step(PostfitBridge* bridge, int64_t, const char*) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 1;
  const ParseRecord* record = registered_parse_record();
  const bool bayesian = bridge->module_flags[kPostfitBayesianSetting] != 0;
  try {
    if (record != nullptr) read_postfit_statements(record->statements, bayesian, s->pool, &s->statements);
    for (const PostfitStatement& statement : s->statements) {
      if (bayesian && statement.kind == PostfitKind::kSlice) write_postfit_message(kPostfitSliceUntested);
      if (statement.kind == PostfitKind::kStore || (statement.kind == PostfitKind::kCode && !statement.name.empty()))
        s->files.emplace_back(&statement, s->pool);
      for (const auto& [option, reason] : statement.ignored)
        write_postfit_message(kPostfitOptionIgnored, postfit_keyword(statement.kind), option, reason);
      if (statement.options.plots_given && bridge->module_flags[kPostfitGraphicsOff] != 0)
        write_postfit_message(kPostfitOptionIgnored, postfit_keyword(statement.kind), "PLOTS=",
                              "graphs are drawn only with graphics on (--graphs or --html)");
    }
  } catch (const std::bad_alloc&) {
    s->files.clear();
    s->statements.clear();
    write_postfit_message(kPostfitOutOfMemory, "the post-fitting statements");
    s->start_code = kCodeGroupMemory;
    raise_code(bridge, kCodeGroupMemory);
    return 1;
  }
  refuse_zero_divisors(s->statements);
  return 0;
}

int64_t reset_group(PostfitBridge* bridge) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 0;
  s->fit.reset();
  s->group_pool.reset();
  s->fit_lost = false;
  bridge->completion_code = s->start_code;
  return 0;
}

// The group's fit, made at its first item: p and the kept columns come from
// the procedure's facts of the group.
StoredFit* group_fit(BridgeState* s) {
  if (!s->fit) {
    s->group_pool.emplace(current_host().pools(), "post-fit store");
    if (s->group_pool->pool() == nullptr) throw std::bad_alloc();
    s->fit.emplace(s->group_pool->pool());
    PostfitGroupFacts facts{};
    if (const PostfitModelAccess* access = s->item_store.model_access) access->describe_group(access->context, &facts);
    s->fit->p = facts.parameter_count;
    s->fit->variable_count = facts.variable_count;
    for (int32_t k = 0; k < facts.kept_count; ++k)
      s->fit->kept_columns.push_back(facts.kept_columns != nullptr ? facts.kept_columns[k] : k);
  }
  return &*s->fit;
}

size_t packed(size_t i, size_t j) { return i * (i + 1) / 2 + j; }

// Items 3 and 6 lead with the intercept's 0 entry, row and column, and run
// over the kept columns: their column k + 1 is the design column kept[k].
// The fit keeps them over all p columns, 0 where selection dropped one.
void keep_values(StoredFit* fit, int64_t item, const double* values) {
  const auto p = static_cast<size_t>(fit->p);
  const PoolVector<int32_t>& kept = fit->kept_columns;
  const size_t n = kept.size();
  const auto v = static_cast<size_t>(fit->variable_count);
  switch (item) {
    case kPostfitEstimates:
      fit->estimates.assign(p, 0.0);
      for (size_t k = 0; k < n; ++k) fit->estimates[static_cast<size_t>(kept[k])] = values[k + 1];
      break;
    case kPostfitCovariance:
      fit->covariance.assign(p * (p + 1) / 2, 0.0);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j)
          fit->covariance[packed(static_cast<size_t>(kept[i]), static_cast<size_t>(kept[j]))] =
              values[packed(i + 1, j + 1)];
      break;
    case kPostfitCrossproducts: fit->crossproducts.assign(values, values + packed(n + 1, 0)); break;
    case kPostfitWeightedMeans: fit->weighted_means.assign(values, values + v); break;
    case kPostfitVariableMeans: fit->means.assign(values, values + v); break;
    default: break;
  }
}

// What runs out of memory costs the group its fit, with a message and code
// 116.
void lose_fit(PostfitBridge* bridge, BridgeState* s, const char* what) {
  s->fit.reset();
  s->fit_lost = true;
  write_postfit_message(kPostfitOutOfMemory, what);
  raise_code(bridge, kCodeGroupMemory);
}

// Runs `keep` on the group's fit.
template <class Keep>
int64_t keep_in_fit(PostfitBridge* bridge, Keep keep) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr || s->fit_lost) return 0;
  try {
    keep(group_fit(s));
  } catch (const std::bad_alloc&) {
    lose_fit(bridge, s, "the post-fit store");
  }
  return 0;
}

int64_t keep_item(PostfitBridge* bridge, int64_t item, const void* data, int64_t) {
  if (data == nullptr) return 0;
  return keep_in_fit(bridge, [&](StoredFit* fit) { keep_values(fit, item, static_cast<const double*>(data)); });
}

// Item 9, the dependency rows: n x n doubles.
int64_t keep_sized_item(PostfitBridge* bridge, const PostfitSizedItem* sized) {
  if (sized == nullptr || sized->data == nullptr || sized->item != kPostfitDependencies ||
      sized->width != sizeof(double))
    return 0;
  return keep_in_fit(bridge, [&](StoredFit* fit) {
    const size_t n = fit->kept_columns.size();
    if (static_cast<size_t>(sized->count) != n * n) return;
    const auto* values = static_cast<const double*>(sized->data);
    fit->dependencies.assign(values, values + n * n);
  });
}

int64_t keep_kind(PostfitBridge* bridge, int64_t) {
  return keep_in_fit(bridge, [](StoredFit* fit) { fit->model_based = fit->covariance; });
}

PostfitFile* file_of(BridgeState* s, const PostfitStatement& statement) {
  for (PostfitFile& f : s->files)
    if (f.statement == &statement) return &f;
  return nullptr;
}

// CODE without FILE=: the statements as the table "Code", one a row.
void print_code(OutputSystem& output, const std::string& code) {
  ReportTable table;
  table.template_name = "Quor.Tolma.Code";
  table.name = "Code";
  table.label = "Scoring Code";
  table.columns = {{"Statement", "Statement", kColumnCharacter}};
  size_t start = 0;
  for (size_t end = code.find('\n'); end != std::string::npos; start = end + 1, end = code.find('\n', start))
    table.rows.push_back({text_cell(code.substr(start, end - start))});
  print_report_table(output, std::move(table));
}

void run_statement(BridgeState* s, const PostfitContext& context, const PostfitStatement& statement) {
  switch (statement.kind) {
    case PostfitKind::kEstimate: run_estimate_statement(context, statement); break;
    case PostfitKind::kLsmeans: run_lsmeans_statement(context, statement); break;
    case PostfitKind::kLsmestimate: run_lsmestimate_statement(context, statement); break;
    case PostfitKind::kSlice: run_slice_statement(context, statement); break;
    case PostfitKind::kStore: {
      std::vector<std::string> variables;
      for (int32_t v = 0; v < context.fit.variable_count; ++v) {
        int32_t length = 0;
        const char* name = context.access.variable_name(context.access.context, v, &length);
        variables.emplace_back(name, static_cast<size_t>(std::max(length, 0)));
      }
      file_of(s, statement)->text += fit_store_group_text(context.output.place().by_line, s->fit_statistics,
                                                          context.parameter_names, variables, context.fit);
      break;
    }
    case PostfitKind::kCode: {
      bool complete = true;
      const std::string code =
          scoring_code_text(context.access, context.fit, context.output.place().by_line, &complete);
      if (!complete) warn_postfit(kPostfitCodeIncomplete);
      if (PostfitFile* f = file_of(s, statement))
        f->text += code;
      else
        print_code(context.output, code);
      break;
    }
  }
}

// A Bayesian group's kept draws, read back through the store's row routine
// (row 0 of each is the intercept's 0); their means are the estimates the
// scoring code writes. False after a message when the draws could not be
// kept; a group whose sample was not drawn hands no routine and keeps none.
bool read_posterior_draws(PostfitBridge* bridge, BridgeState* s) {
  const PostfitPosteriorRowsFn rows = s->item_store.posterior_rows;
  if (rows == nullptr || !s->fit || s->item_store.mcmc_summary == nullptr) return true;
  StoredFit& fit = *s->fit;
  const auto p = static_cast<size_t>(fit.p);
  // The row comes from a pool of its own: a failed host call in the
  // procedure's reader ends the step, whose clean-up destroys the group's
  // pool before the unwind leaves this frame.
  BridgePool reading(current_host().pools(), "posterior draws");
  try {
    if (reading.pool() == nullptr) throw std::bad_alloc();
    PoolVector<double> row(p + 1, PoolAllocator<double>(reading.pool()));
    for (int64_t restart = 0; rows(s->item_store.procedure_state, restart, row.data()) == 1; restart = 1)
      fit.draws.insert(fit.draws.end(), row.begin() + 1, row.end());
    fit.bayesian = true;
    fit.estimates.assign(p, 0.0);
    const size_t n = fit.draw_count();
    for (size_t k = 0; k < n; ++k)
      for (size_t j = 0; j < p; ++j) fit.estimates[j] += fit.draw(k)[j];
    for (double& mean : fit.estimates) mean /= static_cast<double>(std::max<size_t>(n, 1));
  } catch (const std::bad_alloc&) {
    lose_fit(bridge, s, "the posterior draws");
    return false;
  }
  return true;
}

void evaluate_statements(PostfitBridge* bridge, BridgeState* s) {
  const PostfitModelAccess* access = s->item_store.model_access;
  if (s->statements.empty() || access == nullptr) return;
  PostfitGroupFacts facts{};
  access->describe_group(access->context, &facts);
  const char* first = postfit_keyword(s->statements.front().kind);
  // The posterior draws stand on their own: the sampler ran from the fit,
  // converged or not.
  if (facts.bayesian) {
    if (!read_posterior_draws(bridge, s)) return;
  } else if (!facts.fit_converged) {
    write_postfit_message(kPostfitNotConverged);
    return;
  }
  if (!s->fit || !s->fit->complete()) {
    write_postfit_message(kPostfitNoFit, first);
    raise_code(bridge, kCodeWarning);
    return;
  }
  const bool noprint = bridge->module_flags[kPostfitNoprint] != 0;
  BridgePool work(current_host().pools(), "post-fitting statements");
  try {
    if (work.pool() == nullptr) throw std::bad_alloc();
    const bool graphics = bridge->module_flags[kPostfitGraphicsOff] == 0;
    PostfitContext context{current_host().output(), *s->fit, *access, work.pool(), graphics, {}};
    if (s->fit->bayesian) {
      context.summaries = s->item_store.mcmc_summary;
      context.posterior_alpha = bridge->bayes_alpha;
    }
    for (int32_t j = 0; j < s->fit->p; ++j) {
      int32_t length = 0;
      const char* name = access->parameter_name(access->context, j, &length);
      context.parameter_names.emplace_back(name, static_cast<size_t>(std::max(length, 0)));
    }
    const int32_t before = postfit_warning_count();
    for (const PostfitStatement& statement : s->statements) {
      const bool tables = statement.kind != PostfitKind::kStore && statement.kind != PostfitKind::kCode;
      if (tables && noprint) continue;
      run_statement(s, context, statement);
    }
    // A statement that wrote a warning leaves the group with one.
    if (postfit_warning_count() > before) raise_code(bridge, kCodeWarning);
  } catch (const std::bad_alloc&) {
    write_postfit_message(kPostfitOutOfMemory, "the post-fitting statements");
    raise_code(bridge, kCodeGroupMemory);
  }
}

int64_t mark(PostfitBridge* bridge, int64_t what) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr || what != kMarkItemsComplete) return 0;
  evaluate_statements(bridge, s);
  return 0;
}

int64_t clean_up(PostfitBridge* bridge, int64_t) {
  BridgeState* s = state_of(bridge);
  if (s == nullptr) return 0;
  write_postfit_files(s->files, current_host().step().running_code() < kCodeStepEndsNow);
  HostPool* pool = s->pool;
  bridge->operations = nullptr;
  bridge->item_store = nullptr;
  bridge->covariance_types = nullptr;
  bridge->bridge_state = nullptr;
  s->~BridgeState();
  current_host().pools().destroy(pool);
  return 0;
}

}  // namespace

int64_t postfit_bridge_entry(void* object, int64_t*) {
  auto* bridge = static_cast<PostfitBridge*>(object);
  if (bridge == nullptr) return 1;
  PoolRegistry& pools = current_host().pools();
  HostPool* pool = pools.create("post-fitting bridge", kPoolKindByGroup);
  if (pool == nullptr) return 1;
  void* block = pool->allocate(pool, sizeof(BridgeState), kPoolTested);
  if (block == nullptr) {
    pools.destroy(pool);
    return 1;
  }
  auto* s = new (block) BridgeState(pool);
  auto slot = [&](int32_t offset, auto routine) { s->operations.slot[offset / 8] = reinterpret_cast<void*>(routine); };
  slot(kPostfitCleanUp, &clean_up);
  slot(kPostfitStartStep, &start_step);
  slot(kPostfitMark, &mark);
  slot(kPostfitItem, &keep_item);
  slot(kPostfitSizedItem, &keep_sized_item);
  slot(kPostfitKeepKind, &keep_kind);
  slot(kPostfitResetGroup, &reset_group);
  s->item_store.fit_statistics = &s->fit_statistics;
  s->item_store.fit_statistics_enabled = 1;
  bridge->operations = &s->operations;
  bridge->item_store = &s->item_store;
  bridge->covariance_types = &s->covariance_types;
  bridge->bridge_state = s;
  return 0;
}

}  // namespace rt::postfit
