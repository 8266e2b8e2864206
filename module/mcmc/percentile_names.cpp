#include "mcmc/percentile_names.h"

#include <algorithm>
#include <cstdio>

namespace {

// Ten significant digits show every percentage the statements accept
// (fractions of at most a few decimals) without the binary tail of 100 f.
int32_t format_percentage(double fraction, const char* pattern, char (&text)[kPercentileNameSize]) {
  const int n = std::snprintf(text, sizeof text, pattern, 100 * fraction);
  return std::clamp(n, 0, kPercentileNameSize - 1);
}

}  // namespace

int32_t format_percentile_name(double fraction, char (&name)[kPercentileNameSize]) {
  const int32_t length = format_percentage(fraction, "P%.10g", name);
  std::replace(name, name + length, '.', '_');
  return length;
}

int32_t format_percentile_label(double fraction, char (&label)[kPercentileNameSize]) {
  return format_percentage(fraction, "%.10g%%", label);
}
