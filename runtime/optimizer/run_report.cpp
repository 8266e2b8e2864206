/*
 * Turns the result of an optimizer run into report tables and one closing line of text. The print
 * level gates the whole report first and then the iteration history; the summary table and the
 * closing line come after it. Counts, objective and criterion are read from the result records
 * behind the handle, so these must be filled before the call, while the outcome argument supplies
 * just the history rows.
 */
#include "optimizer/run_report.h"

#include <cstdio>
#include <string>

#include "host/host.h"
#include "output/output_system.h"
#include "output/report_tables.h"

namespace rt::optimizer {
namespace {

// One table of `columns` with `rows`.
void print_table(OutputSystem& output, const std::string& root, const char* name, const char* label,
                 std::vector<ReportColumn> columns, std::vector<std::vector<OutputCell>> rows) {
  // The root must already end in its dot, because the table name is appended directly to form the
  // template name.
  ReportTable table;
  table.template_name = root + name;
  table.name = name;
  table.label = label;
  table.columns = std::move(columns);
  table.rows = std::move(rows);
  print_report_table(output, std::move(table));
}

const char* technique_name(int32_t technique) {
  // Every code but the Newton-Raphson one reads as Quasi-Newton, so a further technique needs a
  // case of its own here.
  return technique == kTechniqueNewtonRaphson ? "Newton-Raphson" : "Quasi-Newton";
}

std::string format_setting(double value) {
  // %g keeps six significant digits, so even -1.23457e-308 takes 13 characters and fits; 1e-8
  // reads 1e-08.
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// The texts are clauses without a full stop, because the report puts them after a colon and adds
// the stop itself. A status without a case gets the refusal text.
const char* run_status_text(int32_t status) {
  switch (status) {
    case kRunConverged: return "converged";
    case kRunStartUnusable: return "the objective cannot be evaluated at the start";
    case kRunIterationLimit: return "the iteration limit (MAXITER=) was reached";
    case kRunFunctionLimit: return "the limit of function calls (MAXFUNC=) was reached";
    case kRunNoProgress: return "no step lowers the objective any further";
    case kRunTimeLimit: return "the time limit (MAXTIME=) was reached";
    case kRunEvaluationFailed: return "the derivatives cannot be evaluated at an accepted point";
    case kRunInternalFailure: return "the quasi-Newton library failed";
    case kRunInconsistentConstraints: return "the linear constraints contradict each other";
    default: return "the problem was refused";
  }
}

void print_run_report(const OptimizerHandle* handle, int32_t technique, int32_t status,
                      const TechniqueOutcome& outcome) {
  const BridgeNames* names = handle->names;
  // The options are read before any check, so the handle must carry them even for a run that
  // prints nothing.
  if (handle->options->print_level < kPrintSummary || names == nullptr) return;
  OutputSystem& output = current_host().output();
  if (output.object(names->output_manager) == nullptr) return;
  // Both names are cut by their stored lengths, not at a terminator: Quor with 4 and Tolma with 5
  // give "Quor.Tolma.", ending in the dot that print_table relies on.
  const std::string root = std::string(names->root, static_cast<size_t>(names->root_length)) + "." +
                           std::string(names->procedure, static_cast<size_t>(names->procedure_length)) + ".";
  if (handle->options->print_level >= kPrintHistory) {
    std::vector<std::vector<OutputCell>> rows;
    // The cells follow the order of the column list below, so the two must change together.
    for (const HistoryRow& h : outcome.history)
      rows.push_back({number_cell(h.iteration), number_cell(h.function_calls), number_cell(h.objective),
                      number_cell(h.objective_change), number_cell(h.max_abs_gradient), number_cell(h.ridge),
                      number_cell(h.step_length)});
    print_table(output, root, "IterHist", "Iteration History",
                {{"Iteration", "Iteration", kColumnInteger},
                 {"FunctionCalls", "Function Calls", kColumnInteger},
                 {"Objective", "Objective Function", kColumnNumeric},
                 {"ObjectiveChange", "Objective Function Change", kColumnNumeric},
                 {"MaxAbsGradient", "Max Abs Gradient Element", kColumnNumeric},
                 {"Ridge", "Ridge", kColumnNumeric},
                 {"Step", "Step Length", kColumnNumeric}},
                std::move(rows));
  }
  const OptimizerIterationRecord* it = handle->results->iteration;
  print_table(output, root, "IterStop", "Optimization Results",
              {{"Technique", "Technique", kColumnCharacter},
               {"Iterations", "Iterations", kColumnInteger},
               {"FunctionCalls", "Function Calls", kColumnInteger},
               {"GradientCalls", "Gradient Calls", kColumnInteger},
               {"HessianCalls", "Hessian Calls", kColumnInteger},
               {"Objective", "Objective Function", kColumnNumeric},
               {"MaxAbsGradient", "Max Abs Gradient Element", kColumnNumeric}},
              {{text_cell(technique_name(technique)), number_cell(it->iterations), number_cell(it->objective_calls),
                number_cell(it->gradient_calls), number_cell(it->hessian_calls),
                number_cell(handle->results->problem->objective), number_cell(it->max_abs_gradient)}});
  TextLineRecord line;
  line.place = output.place();
  // The criterion's name and value are read only for a converged run; otherwise the status alone
  // gives the reason.
  line.text = status == kRunConverged
                  ? "Convergence criterion (" + std::string(it->criterion_name) + "=" +
                        format_setting(it->criterion_value) + ") satisfied."
                  : std::string("The optimization did not converge: ") + run_status_text(status) + ".";
  output.emit(line);
}

}  // namespace rt::optimizer
