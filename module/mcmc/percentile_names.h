// Names and labels of the percentile columns of posterior tables: the
// percentage 100 f of a fraction f in its shortest decimal form, "P2_5"
// (a point is not allowed in a column name) and "2.5%". Both are written
// within their room, whatever the fraction.
#pragma once

#include <cstdint>

inline constexpr int32_t kPercentileNameSize = 32;

// "P" and the percentage with its point as "_"; returns the length.
int32_t format_percentile_name(double fraction, char (&name)[kPercentileNameSize]);
// The percentage and "%"; returns the length.
int32_t format_percentile_label(double fraction, char (&label)[kPercentileNameSize]);

struct HostObject;
// One column of `table` per fraction, named and labelled as above (column
// template "Quantile"), bound to fields[i].
void add_percentile_columns(HostObject* table, const double* fractions, int32_t count, double* fields);
