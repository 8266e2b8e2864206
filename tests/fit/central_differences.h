// Derivatives of a log likelihood by central differences, the reference
// the tests check analytic scores and information matrices against.
#pragma once

#include <functional>
#include <vector>

using Loglik = std::function<double(const std::vector<double>&)>;

// The gradient, with steps of 1e-5.
std::vector<double> numeric_gradient(const Loglik& f, const std::vector<double>& beta);
// Minus the second derivatives, packed lower triangle by rows, with steps
// of `h` in each coordinate.
std::vector<double> numeric_information(const Loglik& f, const std::vector<double>& beta, double h = 1e-3);
