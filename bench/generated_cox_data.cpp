/*
 * Writes synthetic survival data as CSV files and hands back the data set names that the benchmark
 * programs put after data=. Each generating function builds a name from its parameters, looks for
 * that file in the shared folder and writes it only when it can't be opened. The folder is settled
 * on first use and then kept for the life of the process. An existing file is taken by its name
 * alone, so after a change to a generator the old files in a named folder must be deleted to take
 * effect.
 */
#include "generated_cox_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSeed = 20240611;

std::string data_name(int64_t rows, int covariates, bool continuous) {
  return (continuous ? "coxcont" : "cox") + std::to_string(rows) + "x" + std::to_string(covariates);
}

// The order of the random draws is part of the format: moving, adding or dropping one shifts the
// stream and changes the rows after it.
void write_data(const std::string& path, int64_t rows, int covariates, bool continuous) {
  std::mt19937_64 random(kSeed);
  std::normal_distribution<double> normal;
  std::exponential_distribution<double> exponential;
  std::uniform_real_distribution<double> uniform;
  std::ofstream out(path);
  out << (continuous ? "entry,time,status,s" : "time,status");
  for (int j = 1; j <= covariates; ++j) out << ",x" << j;
  out << "\n";
  std::vector<double> x(static_cast<size_t>(covariates));
  char buffer[64];
  for (int64_t i = 0; i < rows; ++i) {
    double eta = 0;
    for (int j = 0; j < covariates; ++j) {
      x[static_cast<size_t>(j)] = normal(random);
      // The signs alternate from plus: x1 (j = 0) weighs 0.1, x2 weighs -0.1.
      eta += (j % 2 ? -0.1 : 0.1) * x[static_cast<size_t>(j)];
    }
    // Dividing a unit exponential by exp(eta) gives it the rate exp(eta); with eta = 0 the mean
    // time is 100.
    const double raw = 100.0 * exponential(random) / std::exp(eta);
    if (continuous) {
      const int status = uniform(random) < 2.0 / 3.0 ? 1 : 0;
      std::snprintf(buffer, sizeof buffer, "%.9g,%.9g,%d,%d", raw * 0.5 * uniform(random), raw, status,
                    static_cast<int>(i % 4) + 1);
      out << buffer;
    } else {
      const double time = std::ceil(raw);
      // A raw time of 12.3 is written as 13; one of 412.7 becomes 413 and is written as 300 with
      // status 0. The uniform stands first in the condition, so it is drawn even for times past
      // 300 and the stream stays in step.
      out << std::min(time, 300.0) << "," << (uniform(random) < 2.0 / 3.0 && time <= 300.0 ? 1 : 0);
    }
    for (const double value : x) {
      std::snprintf(buffer, sizeof buffer, ",%.6g", value);
      out << buffer;
    }
    out << "\n";
  }
}

// The data set's name, its file written first unless the folder has it.
std::string written_data(int64_t rows, int covariates, bool continuous) {
  const std::string name = data_name(rows, covariates, continuous);
  const std::string path = generated_data_folder() + "/" + name + ".csv";
  if (!std::ifstream(path).good()) write_data(path, rows, covariates, continuous);
  return name;
}

// Clustered data: each cluster's frailty w_c drawn first (normal, variance
// 0.5), then each row's cluster (row i in cluster i mod clusters), two
// covariates and its time with hazard exp(0.5 x1 - 0.5 x2 + w_c).
void write_clustered_data(const std::string& path, int64_t rows, int32_t clusters) {
  std::mt19937_64 random(kSeed);
  std::normal_distribution<double> normal;
  std::exponential_distribution<double> exponential;
  std::uniform_real_distribution<double> uniform;
  std::vector<double> frailty(static_cast<size_t>(clusters));
  // A standard normal times sqrt(0.5) has variance 0.5.
  for (double& w : frailty) w = std::sqrt(0.5) * normal(random);
  std::ofstream out(path);
  out << "time,status,cluster,x1,x2\n";
  char buffer[96];
  for (int64_t i = 0; i < rows; ++i) {
    const auto cluster = static_cast<int32_t>(i % clusters);
    const double x1 = normal(random), x2 = normal(random);
    const double eta = 0.5 * x1 - 0.5 * x2 + frailty[static_cast<size_t>(cluster)];
    const double time = std::ceil(100.0 * exponential(random) / std::exp(eta));
    const int status = uniform(random) < 2.0 / 3.0 && time <= 300.0 ? 1 : 0;
    std::snprintf(buffer, sizeof buffer, "%g,%d,%d,%.6g,%.6g\n", std::min(time, 300.0), status, cluster + 1, x1, x2);
    out << buffer;
  }
}

}  // namespace

std::string generated_clustered_cox_data(int64_t rows, int32_t clusters) {
  const std::string name = "frail" + std::to_string(rows) + "c" + std::to_string(clusters);
  const std::string path = generated_data_folder() + "/" + name + ".csv";
  if (!std::ifstream(path).good()) write_clustered_data(path, rows, clusters);
  return name;
}

const std::string& generated_data_folder() {
  // The environment is read only on the first call, so a later change to the variable has no
  // effect.
  static const std::string folder = [] {
    if (const char* named = std::getenv("TOLMA_BENCH_DATA"); named != nullptr && *named != '\0')
      return std::string(named);
    // Kept in a plain array, which outlives the exit handler that removes
    // the folder when the benchmark ends.
    static char pattern[] = "/tmp/tolma-bench-XXXXXX";
    // Without a temporary folder the files go to the current directory, and no removal is
    // registered for them.
    if (mkdtemp(pattern) == nullptr) return std::string(".");
    std::atexit([] {
      // The error_code overload keeps a failed removal from throwing during exit.
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    });
    return std::string(pattern);
  }();
  return folder;
}

// Only builds the path; generated_cox_data must have run for the file to be there.
std::string generated_cox_path(int64_t rows, int covariates) {
  return generated_data_folder() + "/" + data_name(rows, covariates, false) + ".csv";
}

std::string generated_cox_data(int64_t rows, int covariates) { return written_data(rows, covariates, false); }

std::string generated_continuous_cox_data(int64_t rows, int covariates) {
  return written_data(rows, covariates, true);
}

// The suffix alone tells the variants of one base file apart, so another column or column_value
// needs its own suffix, or the earlier file is returned.
std::string generated_cox_data_with_column(int64_t rows, int covariates, const std::string& column,
                                           const std::string& suffix, std::string (*column_value)(int64_t row)) {
  const std::string name = generated_cox_data(rows, covariates) + "_" + suffix;
  const std::string path = generated_data_folder() + "/" + name + ".csv";
  if (std::ifstream(path).good()) return name;
  std::ifstream in(generated_cox_path(rows, covariates));
  std::ofstream out(path);
  std::string line;
  std::getline(in, line);
  out << line << ',' << column << '\n';
  // The header line is already consumed, so i = 0 is the first data row.
  for (int64_t i = 0; std::getline(in, line); ++i) out << line << ',' << column_value(i) << '\n';
  return name;
}

// Two covariates and "efron" give "model time*status(0) = x1 x2 / ties=efron;".
std::string generated_cox_model(int covariates, const char* ties) {
  std::string model = "model time*status(0) =";
  for (int j = 1; j <= covariates; ++j) model += " x" + std::to_string(j);
  return model + " / ties=" + ties + ";";
}
