// The up-front check of the memory the posterior sample takes. The host
// keeps every kept draw as a row of 8-byte values (and an 8-byte start of
// the row): the iteration, the chain under ALLCHAINS, the parameters, the
// log likelihood and log posterior, and under NEVAL a count per parameter.
// The posterior tables summarise one parameter's draws at a time in four
// arrays of the kept draws. Beside them lies the packed covariance of the
// parameters. Counts up to 2^31 multiply to sizes far beyond 64-bit
// integers' bytes, so the sizes are doubles.
#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "host/host_entries.h"
#include "host/memory_room.h"
#include "host/message_catalogues.h"
#include "host/size_text.h"

namespace {

constexpr double kBytesPerValue = 8.0;
// Chain, iteration, log likelihood and log posterior; and the row's start.
constexpr double kValuesBesideParameters = 5.0;
constexpr double kSummaryArrays = 4.0;

// The rows of kept draws the sample holds: the first chain's, or every
// chain's under ALLCHAINS.
double kept_rows(const BayesSettings* bayes) {
  const bool every_chain = bayes->option_bytes[kOptionAllChains] && (bayes->diag_bits & kDiagnosticGelman) != 0;
  return static_cast<double>(bayes->kept_count) * (every_chain ? bayes->gelman_chains : 1);
}

}  // namespace

bool posterior_memory_fits(StepSettings* settings, const PosteriorMemory& memory) {
  const BayesSettings* bayes = settings->bayes;
  const double rows = kept_rows(bayes);
  const double counts = bayes->option_bytes[kOptionEvalCounts] ? memory.parameters : 0;
  const double copies = memory.sample_copies + (bayes->plot_bits != 0 ? 1 : 0);
  const double sample = rows * (memory.parameters + counts + kValuesBesideParameters) * copies;
  const double summary = kSummaryArrays * bayes->kept_count;
  const double covariance = memory.covariance_order * (memory.covariance_order + 1) / 2;
  const double needed = kBytesPerValue * (sample + summary + covariance);
  const double room = memory_room().analysis;
  if (needed <= room) return true;
  char need_text[kSizeTextBytes], room_text[kSizeTextBytes];
  write_size(needed, need_text);
  write_size(room, room_text);
  host_write_message(kCatalogueProcedure, kMessagePosteriorTooLarge, rows, static_cast<double>(bayes->nmc),
                     static_cast<double>(bayes->thin), memory.parameters, need_text, room_text);
  return false;
}
