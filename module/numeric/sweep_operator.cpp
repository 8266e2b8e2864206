// sweep_matrix and the single-pivot wrappers over the host's sweep service.
//
// sweep_matrix picks, among the unswept rows of its range, the pivot with the
// largest ratio of diagonal to scale, sweeps it, and repeats; it is how every
// fit gets its Newton step and score statistic (one sweep of the information
// matrix bordered by the score row), and how aliased parameters are found.
#include "numeric/sweep_operator.h"

#include <cmath>
#include <cstring>

#include "host/host_entries.h"
#include "host/pools.h"
#include "packed_index.h"

namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kCandidateMargin = 1.053671212772351e-8;
constexpr double kNegligibleDiagonal = 1.110223024625157e-16;
constexpr double kNoBound = 1.3407807929942596e154;
// A refused candidate is marked with this character until the call ends, so
// that it is not chosen again.
constexpr char kRefusedMark = 'r';

struct SweepOptions {
  bool zero_unswept = false;
  bool fill_scale = false;
  bool flush_small_scale = false;
  bool reset_status = false;
};

SweepOptions read_options(const char* text) {
  SweepOptions o;
  if (text == nullptr) return o;
  o.zero_unswept = std::strchr(text, 'z') != nullptr;
  o.fill_scale = std::strchr(text, 'd') != nullptr;
  o.flush_small_scale = std::strchr(text, 'f') != nullptr;
  o.reset_status = std::strchr(text, '0') != nullptr;
  return o;
}

double& element(double* a, int32_t i, int32_t j) {
  return i >= j ? a[packed_triangle_count(i) + j] : a[packed_triangle_count(j) + i];
}

// The tolerance handed to each step, so that the step does not refuse a
// pivot that the choice accepted (unless it is at most the smallest normal
// double).
double step_tolerance(double t) {
  return t >= 0 ? std::fmin(t, kSmallestNormal) : -kSmallestNormal;
}

void zero_row_and_column(double* a, int32_t k, int32_t n) {
  std::memset(a + packed_triangle_count(k), 0, (static_cast<size_t>(k) + 1) * sizeof(double));
  for (int32_t i = k + 1; i < n; ++i) a[packed_triangle_count(i) + k] = 0.0;
}

// "host.cpucount" through the kernel services' name-value lookup; 0 when
// the lookup fails.
int32_t host_cpu_count() {
  KernelServices* ks = module_globals().kernel_services;
  if (ks == nullptr || ks->name_value_get == nullptr) return 0;
  int64_t value = 0;
  int64_t size = sizeof value;
  static constexpr char16_t kName[] = u"host.cpucount";
  const HostStatus status =
      ks->name_value_get(ks, kName, sizeof kName / sizeof kName[0] - 1, kNameValueInteger, &value, &size);
  if (status < 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
}

// The threaded pool of a call of order above the threshold, or null.
SweepPool* make_threaded_pool(int32_t n, int32_t thread_count) {
  if (n <= kSweepThreadThreshold) return nullptr;
  if (thread_count < 0) thread_count = host_cpu_count();
  if (thread_count <= 1) return nullptr;
  HostPool* step_pool = module_globals().host_vector->step_pool;
  auto* pool = static_cast<SweepPool*>(pool_alloc(step_pool, sizeof(SweepPool), kPoolZeroed));
  if (pool == nullptr) return nullptr;
  start_sweep_pool(thread_count, n, 0, 0, pool);
  return pool;
}

void release_pool(SweepPool* pool) {
  stop_sweep_pool(pool);
  pool_free(module_globals().host_vector->step_pool, pool);
}

// The best candidate of rows first..last, or -1.
int32_t choose_pivot(const double* a, int32_t first, int32_t last, const char* status,
                     const double* scale, double tolerance) {
  double bar = std::fabs(tolerance);
  int32_t best = -1;
  for (int32_t i = first; i <= last; ++i) {
    if (status[i] != '0') continue;
    double ratio = a[packed_triangle_count(i) + i];
    if (scale != nullptr) {
      if (scale[i] == 0.0) continue;
      ratio /= std::fabs(scale[i]);
    }
    if (tolerance < 0) ratio = std::fabs(ratio);
    if (ratio > bar) {
      best = i;
      bar = ratio + kCandidateMargin;
    }
  }
  return best;
}

}  // namespace

int32_t sweep_matrix(double* a, int32_t first, int32_t last, int32_t n, char* status, double* scale,
                     double* work, double tolerance, double* log_determinant, const char* options,
                     SweepPool* pool, int32_t thread_count) {
  const SweepOptions o = read_options(options);
  if (first < 0) first = 0;
  if (last > n - 1) last = n - 1;
  SweepPool* own_pool = pool == nullptr ? make_threaded_pool(n, thread_count) : nullptr;
  SweepPool* pivot_pool = pool != nullptr ? pool : own_pool;
  const double step_t = step_tolerance(tolerance);
  if (log_determinant != nullptr) *log_determinant = 0.0;
  if (o.reset_status) std::memset(status, '0', n > 0 ? static_cast<size_t>(n) : 0);
  if (o.fill_scale && scale != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const double d = a[packed_triangle_count(i) + i];
      scale[i] = o.flush_small_scale && std::fabs(d) <= kNegligibleDiagonal ? 0.0 : d;
    }
  }
  int32_t swept = 0;
  bool any_refused = false;
  for (int32_t steps = 0; steps <= last - first; ++steps) {
    const int32_t k = choose_pivot(a, first, last, status, scale, tolerance);
    if (k < 0) break;
    const double pivot = a[packed_triangle_count(k) + k];
    if (pivot_pool != nullptr) {
      sweep(a, k, status, step_t, pivot_pool);
    } else {
      host_sweep_pivot(a, k, n, status, work, step_t);
    }
    if (status[k] == '1') {
      ++swept;
      if (log_determinant != nullptr) *log_determinant += std::log(std::fabs(pivot));
    } else {
      status[k] = kRefusedMark;
      any_refused = true;
    }
  }
  if (any_refused) {
    for (int32_t i = first; i <= last; ++i)
      if (status[i] == kRefusedMark) status[i] = '0';
  }
  if (o.zero_unswept) {
    for (int32_t i = first; i <= last; ++i)
      if (status[i] == '0') zero_row_and_column(a, i, n);
  }
  if (own_pool != nullptr) release_pool(own_pool);
  return swept;
}

int32_t sweep_or_zero_pivot(double* a, int32_t k, int32_t n, char* status, double* work,
                            double tolerance, SingularityRecord* record) {
  if (k < 0 || k >= n) {
    host_internal_error("sweep: invalid k: %i", k);
    return 0;
  }
  host_sweep_pivot(a, k, n, status, work, tolerance);
  const int64_t length = record != nullptr ? *record->row_length : 0;
  if (status[k] == '1') {
    if (record != nullptr) record->dependencies[k * length + k] = 1.0;
    return 1;
  }
  if (record != nullptr) {
    const double* row_k = a + packed_triangle_count(k);
    for (int32_t j = 0; j < k; ++j)
      if (std::fabs(row_k[j]) > tolerance) record->dependencies[j * length + k] = row_k[j];
  }
  if (n > 0) zero_row_and_column(a, k, n);
  return 0;
}

namespace {

// The conflict of sweeping k: k itself when its pivot is too small, else
// the first swept pivot whose scaled diagonal would pass the bound 1/t.
int32_t find_conflict(double* a, int32_t k, int32_t n, const char* status, const double* scale,
                      double tolerance, double e) {
  const double bound = tolerance == 0.0 ? kNoBound : 1.0 / tolerance;
  const double d = element(a, k, k);
  if (e >= 0 ? d <= e : std::fabs(d) <= std::fabs(e)) return k;
  for (int32_t i = 0; i < n; ++i) {
    if (status[i] != '1') continue;
    const double x = element(a, k, i);
    const double o = (x * x / d + element(a, i, i)) * (scale != nullptr ? std::fabs(scale[i]) : 1.0);
    const bool conflict = bound >= 0 ? !(o <= bound) : !(std::fabs(o) <= std::fabs(bound));
    if (conflict) return i;
  }
  return -1;
}

// Coefficients of the conflicting pivot m: the elements pairing m with each
// i, read after undoing m and sweeping k on a copy (on A itself when m = k).
int32_t write_conflict_coefficients(double* a, int32_t k, int32_t m, int32_t n, char* status,
                                    double* coefficients, double* work, double step_t) {
  const int64_t count = packed_triangle_count(n);
  double* source = a;
  HostPool* pool = module_globals().host_vector->step_pool;
  if (m != k) {
    const int64_t bytes = count * static_cast<int64_t>(sizeof(double));
    double* copy = bytes <= INT32_MAX ? static_cast<double*>(pool_alloc(pool, static_cast<int32_t>(bytes),
                                                                          kPoolMayFail4))
                                      : nullptr;
    if (copy == nullptr || host_last_error() > 0) {
      std::memset(coefficients, 0, static_cast<size_t>(n) * sizeof(double));
      host_report_error_code(-1);
      return 1;
    }
    std::memcpy(copy, a, static_cast<size_t>(bytes));
    host_sweep_pivot(copy, m, n, status, work, step_t);
    host_sweep_pivot(copy, k, n, status, work, step_t);
    source = copy;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (status[i] == '0') {
      coefficients[i] = 0.0;
    } else {
      const double x = element(source, m, i);
      coefficients[i] = i >= m ? -x : x;
    }
  }
  if (m != k) {
    status[m] = '1';
    status[k] = '0';
    pool_free(pool, source);
  }
  return 0;
}

}  // namespace

int32_t sweep_pivot_checked(double* a, int32_t k, int32_t n, char* status, double* scale,
                            double* coefficients, double* work, double tolerance, int32_t* conflict,
                            const char* options) {
  const SweepOptions o = read_options(options);
  *conflict = -1;
  if (k < 0 || k >= n) {
    host_internal_error("sweep: invalid k: %i", k);
    *conflict = k;
    return 0;
  }
  if (o.reset_status) std::memset(status, '0', n > 0 ? static_cast<size_t>(n) : 0);
  // The own-pivot bound uses the scale vector as the caller passed it.
  const double e = tolerance * (scale != nullptr ? std::fabs(scale[k]) : 1.0);
  if (o.fill_scale && scale != nullptr) {
    for (int32_t i = 0; i < n; ++i) scale[i] = a[packed_triangle_count(i) + i];
  }
  const double step_t = step_tolerance(tolerance);
  const int32_t m = find_conflict(a, k, n, status, scale, tolerance, e);
  if (m < 0) {
    host_sweep_pivot(a, k, n, status, work, step_t);
    return 0;
  }
  *conflict = m;
  int32_t result = 0;
  if (coefficients != nullptr)
    result = write_conflict_coefficients(a, k, m, n, status, coefficients, work, step_t);
  if (o.zero_unswept) zero_row_and_column(a, k, n);
  return result;
}

int32_t fill_packed_by_status(double* a, int32_t n, const char* status, double value) {
  if (n <= 0) return 0;
  for (int32_t r = 0; r < n; ++r) {
    double* row = a + packed_triangle_count(r);
    if (status[r] == '0') {
      for (int32_t c = 0; c <= r; ++c) row[c] = value;
    } else {
      for (int32_t c = 0; c < r; ++c)
        if (status[c] == '0') row[c] = value;
    }
  }
  return n;
}
