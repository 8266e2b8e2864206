// The host's one-pivot sweep of a packed symmetric matrix. It runs the step
// the module's threaded sweep runs (the shared header), so a caller cannot
// tell which of the two performed a step.
#include "host/sweep_service.h"

#include <vector>

#include "host/host.h"
#include "sweep_pivot_step.h"

namespace rt {
namespace {

// The module's work area holds U; V (and U when no area is given) is kept
// per thread so that the step allocates only when the order grows.
int32_t sweep_pivot(double* matrix, int32_t k, int32_t n, char* status, double* work, double tolerance) {
  if (matrix == nullptr || status == nullptr || k < 0 || k >= n) return -1;
  thread_local std::vector<double> scratch;
  const size_t need = work == nullptr ? 2 * static_cast<size_t>(n) : static_cast<size_t>(n);
  if (scratch.size() < need) scratch.resize(need);
  double* u = work != nullptr ? work : scratch.data() + n;
  return sweep_pivot_step(matrix, k, n, status, tolerance, u, scratch.data()) ? 0 : 1;
}

}  // namespace

void install_sweep_services(Host& host) { host.tables().install<host_service::host_sweep_pivot>(&sweep_pivot); }

}  // namespace rt
