// The text of a stratum, as the summaries, the BASELINE labels and the
// risk-set tables show it.
#include "dataprep/stratum_text.h"

#include <algorithm>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "host/text_routines.h"

namespace {

// The text that stands for all observations (catalogue 405).
constexpr int32_t kMessageAllObservations = 10;
// Justify mode that measures a field without moving it.
constexpr char kMeasureOnly = 'N';

int32_t append(char* buffer, int32_t size, int32_t used, const char* text, int32_t length) {
  const int32_t n = std::clamp(length, 0, size - used);
  std::memcpy(buffer + used, text, static_cast<size_t>(n));
  return used + n;
}

}  // namespace

int32_t stratum_text(const StepSettings* settings, StratumNode* stratum, int32_t separator, char* buffer,
                     int32_t size) {
  if (settings->strata_var_count == 0 || stratum == nullptr) {
    const char* text = nullptr;
    int32_t length = 0;
    check_host_call(host_get_message_text(kCatalogueProcedure, kMessageAllObservations, &text, &length));
    return append(buffer, size, 0, text, length);
  }
  int32_t used = 0;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    const StratumField field = stratum_key_field(settings, stratum, k);
    char* key = field.text;
    int32_t length = 0, start = 0;
    justify_field(key, field.length, kMeasureOnly, &length, &start);
    const char* relation = "=";
    if (s.cut_point_count > 0 && field.length > 1 && key[1] == '<') {
      relation = "<";
      justify_field(key + 2, field.length - 2, kMeasureOnly, &length, &start);
      start += 2;
    } else if (s.cut_point_count > 0 && field.length > 1 && key[1] == '=') {
      relation = ">=";
      justify_field(key + 2, field.length - 2, kMeasureOnly, &length, &start);
      start += 2;
    }
    if (k > 0) {
      for (int32_t b = 0; b < separator; ++b) used = append(buffer, size, used, " ", 1);
    }
    used = append(buffer, size, used, s.name, s.name_length);
    used = append(buffer, size, used, relation, static_cast<int32_t>(std::strlen(relation)));
    used = append(buffer, size, used, key + start, length);
  }
  return used;
}

int32_t longest_stratum_text(const StepSettings* settings) {
  // The keys themselves, the names and a relation of at most two
  // characters, and the separators.
  int32_t length = settings->strata_key_width;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) length += settings->strata_vars[k].name_length + 4;
  return std::max(length, 1);
}
