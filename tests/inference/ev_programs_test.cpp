// Explained variation (EV) through whole steps of tolma on the lung data,
// against a computation written here from the definitions:
//   per stratum, at each distinct death time t_j: K_j the product-limit
//   survival, G_j the product-limit survival of the censoring times at or
//   before t_j, S0_j = exp(-sum over death times <= t_j of the baseline
//   hazard increments) at covariates 0 (BRESLOW d / sum r, EFRON
//   d/n sum_{i<n} 1 / (sum_R r - i/n sum_E r), r = exp(x'b)), and over the
//   subjects with U = S0_j^r:
//     at risk 1 - K_j | 1 - U;  died by t_j K_j | U;  censored at c <= t_j
//     (1 - K_j) K_j / K(c) + K_j (1 - K_j / K(c)) | the same with U
//   D = sum v E/Q / sum v, Dx likewise, v = d_j / G_j, V = 100 (1 - Dx/D);
//   the pooled row weights each stratum's D and Dx by its W = sum v.
// With a WEIGHT variable every count, sum and mean is weighted (the risk
// score stays exp(x'b)); under WEIGHT / NORMALIZE each stratum's weights are
// scaled by (its number of subjects) / (their weight sum) first, which
// leaves D, Dx and V as they are and scales the stratum's W.
// Estimates come from OUTEST= of the same step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

struct Subject {
  double time;
  bool death;
  double risk;  // exp(x'b)
  double weight = 1;
  double s0 = 1, km = 1;
};

struct EvRow {
  double d, dx, w;
};

EvRow reference_ev(std::vector<Subject> subjects, bool efron) {
  std::sort(subjects.begin(), subjects.end(), [](const Subject& a, const Subject& b) { return a.time < b.time; });
  std::map<double, double> g_at;  // censoring times: G after them
  double g = 1;
  for (const Subject& c : subjects) {
    if (c.death || g_at.count(c.time)) continue;
    double n = 0, censored = 0;
    for (const Subject& s : subjects) {
      if (s.time >= c.time) n += s.weight;
      if (s.time == c.time && !s.death) censored += s.weight;
    }
    g *= 1 - censored / n;
    g_at[c.time] = g;
  }
  struct Time {
    double t, d, g, k, s0;
  };
  std::vector<Time> times;
  double km = 1, hazard = 0;
  for (const Subject& e : subjects) {
    if (!e.death || (!times.empty() && times.back().t == e.time)) continue;
    double n = 0, d = 0, tied = 0, s0 = 0, e0 = 0;
    for (const Subject& s : subjects) {
      if (s.time < e.time) continue;
      n += s.weight;
      s0 += s.weight * s.risk;
      if (s.time == e.time && s.death) {
        d += s.weight;
        ++tied;
        e0 += s.weight * s.risk;
      }
    }
    km *= 1 - d / n;
    if (efron)
      for (double i = 0; i < tied; ++i) hazard += d / tied / (s0 - i / tied * e0);
    else
      hazard += d / s0;
    double gj = 1;
    for (const auto& [c, value] : g_at)
      if (c <= e.time) gj = value;
    times.push_back({e.time, d, gj, km, std::exp(-hazard)});
  }
  for (Subject& s : subjects)
    for (const Time& t : times)
      if (t.t <= s.time) {
        s.km = t.k;
        s.s0 = t.s0;
      }
  const auto censored = [](double now, double then) { return (1 - now) * now / then + now * (1 - now / then); };
  EvRow row{0, 0, 0};
  for (const Time& t : times) {
    double q = 0, e = 0, a = 0;
    for (const Subject& s : subjects) {
      const double u = std::pow(t.s0, s.risk);
      q += s.weight;
      if (s.time > t.t) {
        e += s.weight * (1 - t.k);
        a += s.weight * (1 - u);
      } else if (s.death) {
        e += s.weight * t.k;
        a += s.weight * u;
      } else {
        e += s.weight * censored(t.k, s.km);
        a += s.weight * censored(u, std::pow(s.s0, s.risk));
      }
    }
    const double v = t.d / t.g;
    row.d += v * e / q;
    row.dx += v * a / q;
    row.w += v;
  }
  return {row.d / row.w, row.dx / row.w, row.w};
}

double relative(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

class EvProgramTest : public ::testing::Test {
 protected:
  EvProgramTest() { std::filesystem::copy_file(test_data("lung.csv"), folder_.file("lung.csv")); }
  ScratchFolder folder_;
};

TEST_F(EvProgramTest, InaccuracyPerStratumAndPooledIsTheDefinitionsAtTheFit) {
  const struct {
    const char* ties;
    bool strata;
    std::vector<std::string> covariates;
    const char* weight;  // "" or a variable
    bool normalize;
  } cases[] = {{"breslow", false, {"age", "sex", "ph_ecog", "wt_loss"}, "", false},
               {"efron", false, {"age", "sex", "ph_ecog"}, "", false},
               {"efron", true, {"age", "ph_ecog", "wt_loss"}, "", false},
               {"breslow", true, {"age", "ph_ecog"}, "pat_karno", false},
               {"breslow", true, {"age", "ph_ecog"}, "pat_karno", true}};
  const Table lung = read_table(test_data("lung.csv"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ties) + (c.strata ? " with strata" : "") + (*c.weight ? " weighted" : "") +
                 (c.normalize ? " and normalized" : ""));
    std::string covariates;
    for (const std::string& v : c.covariates) covariates += " " + v;
    std::filesystem::remove_all(folder_.file("tables"));
    const TolmaRun r = run_tolma_program(
        folder_, std::string("proc tolma data=lung ev outest=est;\n model time*status(1) =") + covariates +
                     " / ties=" + c.ties + " gconv=1e-16;\n" + (c.strata ? " strata sex;\n" : "") +
                     (*c.weight ? std::string(" weight ") + c.weight + (c.normalize ? " / normalize" : "") + ";\n" : "") +
                     "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table est = read_table(folder_.file("EST.csv"));
    std::map<int, std::vector<Subject>> strata;
    for (size_t i = 0; i < lung.rows.size(); ++i) {
      std::vector<std::string> needed = c.covariates;
      needed.push_back("sex");
      if (*c.weight) needed.push_back(c.weight);
      if (std::any_of(needed.begin(), needed.end(), [&](const std::string& v) { return lung.text(i, v).empty(); }))
        continue;
      double eta = 0;
      for (const std::string& v : c.covariates) eta += est.number(0, v) * lung.number(i, v);
      const int key = c.strata ? static_cast<int>(lung.number(i, "sex")) : 0;
      strata[key].push_back(
          {lung.number(i, "time"), lung.number(i, "status") == 2, std::exp(eta), *c.weight ? lung.number(i, c.weight) : 1});
    }
    if (c.normalize)
      for (auto& [key, subjects] : strata) {
        double sum = 0;
        for (const Subject& s : subjects) sum += s.weight;
        for (Subject& s : subjects) s.weight *= static_cast<double>(subjects.size()) / sum;
      }
    const Table ev = r.table("ExplainedVariation");
    ASSERT_EQ(ev.rows.size(), c.strata ? 3u : 1u);
    double pooled_d = 0, pooled_dx = 0, pooled_w = 0;
    size_t row = 0;
    for (const auto& [key, subjects] : strata) {
      const EvRow e = reference_ev(subjects, std::string(c.ties) == "efron");
      EXPECT_LT(relative(ev.number(row, "D"), e.d), 1e-6);
      EXPECT_LT(relative(ev.number(row, "Dx"), e.dx), 1e-6);
      EXPECT_LT(relative(ev.number(row, "V"), 100 * (1 - e.dx / e.d)), 1e-6);
      if (c.strata) {
        EXPECT_EQ(ev.number(row, "Stratum"), row + 1.0);
        EXPECT_LT(relative(ev.number(row, "Weight"), e.w), 1e-9);
      }
      pooled_d += e.w * e.d;
      pooled_dx += e.w * e.dx;
      pooled_w += e.w;
      ++row;
    }
    if (!c.strata) continue;
    EXPECT_EQ(ev.text(2, "Stratum"), ".A");
    EXPECT_LT(relative(ev.number(2, "D"), pooled_d / pooled_w), 1e-6);
    EXPECT_LT(relative(ev.number(2, "Dx"), pooled_dx / pooled_w), 1e-6);
    EXPECT_LT(relative(ev.number(2, "Weight"), pooled_w), 1e-9);
  }
}

}  // namespace
