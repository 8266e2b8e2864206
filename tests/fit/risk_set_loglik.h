// The Cox log likelihood summed over the risk sets one by one, the
// reference the likelihood tests check the module's walks against: for each
// stratum and event time t the risk set is every observation of the stratum
// with time >= t, and tied events share the BRESLOW or EFRON term.
#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

enum class Ties { kBreslow, kEfron };

// `Observation` has time, event, freq, weight and stratum; `eta(o)` is its
// linear predictor.
template <class Observation, class Eta>
double risk_set_loglik(const std::vector<Observation>& data, Eta eta, Ties ties) {
  std::map<std::pair<int, double>, bool> times;
  for (const Observation& o : data)
    if (o.event) times[{o.stratum, o.time}] = true;
  double loglik = 0;
  for (const auto& [key, unused] : times) {
    const auto [stratum, t] = key;
    double risk = 0, tied_risk = 0, tied_weight = 0, tied_freq = 0;
    for (const Observation& o : data) {
      if (o.stratum != stratum || o.time < t) continue;
      const double r = o.freq * o.weight * std::exp(eta(o));
      risk += r;
      if (o.time == t && o.event) {
        tied_risk += r;
        tied_weight += o.freq * o.weight;
        tied_freq += o.freq;
        loglik += o.freq * o.weight * eta(o);
      }
    }
    if (ties == Ties::kBreslow) {
      loglik -= tied_weight * std::log(risk);
    } else {
      for (int j = 0; j < static_cast<int>(tied_freq); ++j)
        loglik -= tied_weight / tied_freq * std::log(risk - j / tied_freq * tied_risk);
    }
  }
  return loglik;
}
