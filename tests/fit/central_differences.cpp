/*
 * Derivatives come only from calls of the passed function at shifted copies of beta, two per
 * gradient entry and four per information entry.
 */
#include "tests/fit/central_differences.h"

std::vector<double> numeric_gradient(const Loglik& f, const std::vector<double>& beta) {
  constexpr double h = 1e-5;
  std::vector<double> g(beta.size());
  for (size_t j = 0; j < beta.size(); ++j) {
    std::vector<double> up = beta, down = beta;
    up[j] += h;
    down[j] -= h;
    g[j] = (f(up) - f(down)) / (2 * h);
  }
  return g;
}

std::vector<double> numeric_information(const Loglik& f, const std::vector<double>& beta, double h) {
  std::vector<double> info;
  for (size_t i = 0; i < beta.size(); ++i)
    for (size_t j = 0; j <= i; ++j) {
      auto at = [&](double di, double dj) {
        std::vector<double> b = beta;
        // Both shifts add up when i equals j, so the diagonal becomes -(f(b+2h) - 2f(b) + f(b-2h))
        // / 4h².
        b[i] += di;
        b[j] += dj;
        return f(b);
      };
      info.push_back(-(at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4 * h * h));
    }
  return info;
}
