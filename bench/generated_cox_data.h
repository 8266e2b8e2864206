// The generated survival data the fit and reader benchmarks share: `rows`
// observations of `covariates` standard normal covariates x1.., hazard
// exp(x'b) with b_j = 0.1 (-1)^j, exponential times scaled to integer
// values of at most 300 (so many ties), about a third censored. A fixed
// seed makes the same file every time.
//
// The continuous form (generated_continuous_cox_data) draws the same
// covariates and times without the rounding, so that nearly every event
// time is distinct, and adds an entry time (a uniform share of at most half
// the exit time, for (entry, time] input) and a stratum s (1 to 4).
//
// The files go to the folder named by TOLMA_BENCH_DATA when it is set (the
// script that compares with another package reads them from there), else
// to a fresh private folder under /tmp, removed when the program ends; an
// existing file is used again.
#pragma once

#include <cstdint>
#include <string>

// The folder the files are written to.
const std::string& generated_data_folder();
// The data set name (cox<rows>x<covariates>) of the file written or found
// in that folder.
std::string generated_cox_data(int64_t rows, int covariates);
// Its path.
std::string generated_cox_path(int64_t rows, int covariates);
// The continuous form's data set name (coxcont<rows>x<covariates>),
// written or found in that folder.
std::string generated_continuous_cox_data(int64_t rows, int covariates);
// Clustered data (frail<rows>c<clusters>): time, status, cluster (1 to
// `clusters`), x1 and x2, the hazard exp(0.5 x1 - 0.5 x2 + w) with a normal
// frailty w of variance 0.5 shared by each cluster's rows.
std::string generated_clustered_cox_data(int64_t rows, int32_t clusters);
// The generated data (generated_cox_data) with one column more, named
// `column`, whose value on row i (from 0) is column_value(i); written as
// <data set>_<suffix> unless the folder has it. Returns the data set name.
std::string generated_cox_data_with_column(int64_t rows, int covariates, const std::string& column,
                                           const std::string& suffix, std::string (*column_value)(int64_t row));
// "model time*status(0) = x1 ... xp / ties=<ties>;"
std::string generated_cox_model(int covariates, const char* ties);
