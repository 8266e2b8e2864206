// The ASSESS checks through whole steps of tolma on the lung data, against
// computations written here from the definitions of Lin, Wei and Ying
// (1993), independently of the module's records and passes:
//   - for a covariate j, at each distinct value x over the complete cases,
//       W(x) = sum over deaths i of F_i [I(x_ij <= x) - S0x(t_i) / S0(t_i)],
//     S0(t) = sum of F r over the stratum's subjects with time >= t and S0x
//     the same sum over those whose value is at most x, r = exp(x'b);
//   - for a parameter j, at each distinct death time t,
//       sd_j sum over deaths k with t_k <= t of F_k (x_kj - E_j(t_k)),
//     E = S1 / S0, sd_j the square root of V_jj;
//   - simulated processes with standard normal multipliers G (a death of
//     FREQ f takes the sum of f of them):
//       W~(x) = sum_i G_i [I(x_ij <= x) - S0x/S0] - eta(x)' V sum_i G_i (x_i - E(t_i)),
//       eta(x) = sum_i F_i [S1x(t_i) - S0x(t_i) E(t_i)] / S0(t_i);
//       U~_j(t) = sum over k with t_k <= t of G_k a_kj - f_k (A(t_k) V sum_i G_i a_i)_j,
//       a_i = x_i - E(t_i), A = S2/S0 - E E'.
// Estimates and covariance come from OUTEST= of the same step (GCONV set
// small), so the observed processes agree to rounding: 1e-6 absolute on
// processes of size about 1 to 10. The p-values of the module (RESAMPLE=1000)
// and of a resampling here (2000 draws of another generator) agree within
// Monte Carlo error: four standard errors of the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

struct Subject {
  double time, freq;
  bool death;
  int stratum;
  std::vector<double> x;
};

struct Fit {
  std::vector<double> beta;
  std::vector<std::vector<double>> v;
};

// The complete cases of a data set for the covariates.
std::vector<Subject> read_subjects(const std::string& path, const std::vector<std::string>& covariates,
                                   const std::string& strata, const std::string& freq) {
  const Table data = read_table(path);
  std::vector<Subject> out;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    std::vector<std::string> needed = covariates;
    needed.push_back("time");
    if (!strata.empty()) needed.push_back(strata);
    if (std::any_of(needed.begin(), needed.end(), [&](const std::string& v) { return data.text(i, v).empty(); }))
      continue;
    Subject s{data.number(i, "time"), freq.empty() ? 1.0 : data.number(i, freq), data.number(i, "status") == 2,
              strata.empty() ? 0 : static_cast<int>(data.number(i, strata)), {}};
    for (const std::string& v : covariates) s.x.push_back(data.number(i, v));
    out.push_back(s);
  }
  return out;
}

Fit read_fit(const std::string& path, const std::vector<std::string>& covariates) {
  const Table est = read_table(path);
  const size_t p = covariates.size();
  Fit fit{std::vector<double>(p), std::vector<std::vector<double>>(p, std::vector<double>(p))};
  for (size_t j = 0; j < p; ++j) {
    fit.beta[j] = est.number(0, covariates[j]);
    for (size_t k = 0; k < p; ++k) fit.v[j][k] = est.number(1 + j, covariates[k]);
  }
  return fit;
}

// What each death needs: its risk set's sums at its own time.
struct Death {
  const Subject* subject;
  double s0;
  std::vector<double> mean;                 // E(t)
  std::vector<std::vector<double>> a_matrix;  // A(t)
  std::vector<const Subject*> risk_set;
  std::vector<double> weights;              // F r over the risk set
};

std::vector<Death> deaths_of(const std::vector<Subject>& subjects, const Fit& fit) {
  const size_t p = fit.beta.size();
  std::vector<Death> deaths;
  for (const Subject& s : subjects) {
    if (!s.death) continue;
    Death d{&s, 0, std::vector<double>(p), std::vector<std::vector<double>>(p, std::vector<double>(p)), {}, {}};
    std::vector<std::vector<double>> s2(p, std::vector<double>(p));
    for (const Subject& o : subjects) {
      if (o.stratum != s.stratum || o.time < s.time) continue;
      double eta = 0;
      for (size_t j = 0; j < p; ++j) eta += fit.beta[j] * o.x[j];
      const double w = o.freq * std::exp(eta);
      d.risk_set.push_back(&o);
      d.weights.push_back(w);
      d.s0 += w;
      for (size_t j = 0; j < p; ++j) {
        d.mean[j] += w * o.x[j];
        for (size_t k = 0; k < p; ++k) s2[j][k] += w * o.x[j] * o.x[k];
      }
    }
    for (size_t j = 0; j < p; ++j) d.mean[j] /= d.s0;
    for (size_t j = 0; j < p; ++j)
      for (size_t k = 0; k < p; ++k) d.a_matrix[j][k] = s2[j][k] / d.s0 - d.mean[j] * d.mean[k];
    deaths.push_back(std::move(d));
  }
  return deaths;
}

std::vector<double> distinct(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The functional-form check of covariate j at its grid: per grid value, the
// observed W(x), each death's term I - S0x/S0, and eta(x).
struct ResidualProcess {
  std::vector<double> grid, observed;
  std::vector<std::vector<double>> terms;  // [x][death]
  std::vector<std::vector<double>> eta;    // [x][p]
};

ResidualProcess residual_process(const std::vector<Subject>& subjects, const std::vector<Death>& deaths, size_t j,
                                 size_t p) {
  ResidualProcess r;
  std::vector<double> values;
  for (const Subject& s : subjects) values.push_back(s.x[j]);
  r.grid = distinct(values);
  for (double x : r.grid) {
    double w = 0;
    std::vector<double> terms, eta(p, 0.0);
    for (const Death& d : deaths) {
      double s0x = 0;
      std::vector<double> s1x(p, 0.0);
      for (size_t l = 0; l < d.risk_set.size(); ++l) {
        if (d.risk_set[l]->x[j] > x) continue;
        s0x += d.weights[l];
        for (size_t c = 0; c < p; ++c) s1x[c] += d.weights[l] * d.risk_set[l]->x[c];
      }
      const double term = (d.subject->x[j] <= x ? 1.0 : 0.0) - s0x / d.s0;
      w += d.subject->freq * term;
      terms.push_back(term);
      for (size_t c = 0; c < p; ++c) eta[c] += d.subject->freq * (s1x[c] - s0x * d.mean[c]) / d.s0;
    }
    r.observed.push_back(w);
    r.terms.push_back(terms);
    r.eta.push_back(eta);
  }
  return r;
}

// The score process of parameter j at the distinct death times.
std::vector<double> score_process(const std::vector<Death>& deaths, const std::vector<double>& times, size_t j,
                                  double sd) {
  std::vector<double> out;
  for (double t : times) {
    double u = 0;
    for (const Death& d : deaths)
      if (d.subject->time <= t) u += d.subject->freq * (d.subject->x[j] - d.mean[j]);
    out.push_back(sd * u);
  }
  return out;
}

double largest_abs(const std::vector<double>& values) {
  double m = 0;
  for (double v : values) m = std::max(m, std::fabs(v));
  return m;
}

std::vector<double> times_of(const std::vector<Death>& deaths) {
  std::vector<double> times;
  for (const Death& d : deaths) times.push_back(d.subject->time);
  return distinct(times);
}

// p-values of both checks for every covariate by resampling here.
struct ReferencePValues {
  std::vector<double> functional_form, proportional_hazards;
};

ReferencePValues resample(const std::vector<Subject>& subjects, const std::vector<Death>& deaths, const Fit& fit,
                          int draws) {
  const size_t p = fit.beta.size(), n = deaths.size();
  std::vector<ResidualProcess> processes;
  std::vector<double> observed_ff, observed_ph;
  const std::vector<double> times = times_of(deaths);
  for (size_t j = 0; j < p; ++j) {
    processes.push_back(residual_process(subjects, deaths, j, p));
    observed_ff.push_back(largest_abs(processes.back().observed));
    observed_ph.push_back(largest_abs(score_process(deaths, times, j, std::sqrt(fit.v[j][j]))));
  }
  std::vector<int> count_ff(p, 0), count_ph(p, 0);
  std::mt19937_64 generator(20261217);
  std::normal_distribution<double> normal;
  std::vector<double> g(n);
  for (int m = 0; m < draws; ++m) {
    for (size_t i = 0; i < n; ++i) {
      g[i] = 0;
      for (int k = 0; k < static_cast<int>(deaths[i].subject->freq); ++k) g[i] += normal(generator);
    }
    // q = V sum_i G_i a_i, common to both checks.
    std::vector<double> sum(p, 0.0), q(p, 0.0);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < p; ++c) sum[c] += g[i] * (deaths[i].subject->x[c] - deaths[i].mean[c]);
    for (size_t r = 0; r < p; ++r)
      for (size_t c = 0; c < p; ++c) q[r] += fit.v[r][c] * sum[c];
    for (size_t j = 0; j < p; ++j) {
      const ResidualProcess& r = processes[j];
      double sup = 0;
      for (size_t k = 0; k < r.grid.size(); ++k) {
        double w = 0;
        for (size_t i = 0; i < n; ++i) w += g[i] * r.terms[k][i];
        for (size_t c = 0; c < p; ++c) w -= r.eta[k][c] * q[c];
        sup = std::max(sup, std::fabs(w));
      }
      count_ff[j] += sup >= observed_ff[j];
      // The score process: increments at the deaths' times.
      std::map<double, double> increments;
      for (size_t i = 0; i < n; ++i) {
        double aq = 0;
        for (size_t c = 0; c < p; ++c) aq += deaths[i].a_matrix[j][c] * q[c];
        const Subject& s = *deaths[i].subject;
        increments[s.time] += g[i] * (s.x[j] - deaths[i].mean[j]) - std::floor(s.freq) * aq;
      }
      double u = 0, score_sup = 0;
      for (const auto& [t, du] : increments) {
        u += du;
        score_sup = std::max(score_sup, std::fabs(std::sqrt(fit.v[j][j]) * u));
      }
      count_ph[j] += score_sup >= observed_ph[j];
    }
  }
  ReferencePValues out;
  for (size_t j = 0; j < p; ++j) {
    out.functional_form.push_back(static_cast<double>(count_ff[j]) / draws);
    out.proportional_hazards.push_back(static_cast<double>(count_ph[j]) / draws);
  }
  return out;
}

class AssessProgramTest : public ::testing::Test {
 protected:
  AssessProgramTest() {
    std::filesystem::copy_file(test_data("lung.csv"), folder_.file("lung.csv"));
    write_lung_with_freq("lungf.csv", 1);
  }
  // lung with a FREQ variable n of first, first + 1 and first + 2 in turn.
  void write_lung_with_freq(const std::string& file, int first) {
    const Table lung = read_table(test_data("lung.csv"));
    std::string text;
    for (const std::string& c : lung.columns) text += c + ",";
    text += "n\n";
    for (size_t i = 0; i < lung.rows.size(); ++i) {
      for (const std::string& cell : lung.rows[i]) text += cell + ",";
      text += std::to_string(first + i % 3) + "\n";
    }
    folder_.write(file, text);
  }
  TolmaRun run(const std::string& program) {
    std::filesystem::remove_all(folder_.file("tables"));
    return run_tolma_program(folder_, program);
  }
  // The named table files of the last run, one after another.
  std::string tables(std::initializer_list<const char*> names) const {
    std::string text;
    for (const char* name : names) text += folder_.read(std::string("tables/") + name + ".csv");
    return text;
  }
  // Runs `step` under each of the thread `settings` and expects the named
  // tables to be the same bits under all of them; `check` sees every run.
  void expect_the_same_tables_on_every_setting(const std::string& step, std::initializer_list<const char*> settings,
                                               std::initializer_list<const char*> names,
                                               const std::function<void(const TolmaRun&)>& check = nullptr) {
    std::string first;
    for (const char* options : settings) {
      SCOPED_TRACE(options);
      const TolmaRun r = run(options + step);
      ASSERT_EQ(r.status, 0) << r.log;
      const std::string these = tables(names);
      if (first.empty())
        first = these;
      else
        EXPECT_EQ(these, first);
      if (check) check(r);
    }
  }
  // A step of one VAR= column and PH whose draws span several blocks: the
  // same tables under NOTHREADS, CPUCOUNT=3 and 8, and no two of its
  // `paths` paths alike (no block takes the draws of another).
  void expect_draws_over_blocks_the_same_on_every_setting(const std::string& step, int paths) {
    expect_the_same_tables_on_every_setting(
        step, {"options nothreads;\n", "options threads cpucount=3;\n", "options threads cpucount=8;\n"},
        {"Phantom", "ProportionalHazards", "ProportionalHazards_2", "FunctionalFormSupTest",
         "ProportionalHazardsSupTest"},
        [paths](const TolmaRun& r) {
          const Table phantom = r.table("Phantom");
          for (int a = 1; a <= paths; ++a)
            for (int b = a + 1; b <= paths; ++b)
              EXPECT_NE(phantom.text(0, "Sim" + std::to_string(a)), phantom.text(0, "Sim" + std::to_string(b)))
                  << a << " " << b;
        });
  }
  ScratchFolder folder_;
};

struct AssessCase {
  const char* name;
  const char* data;
  const char* ties;
  const char* strata;  // "" or a variable
  const char* freq;    // "" or a variable
  std::vector<std::string> covariates;
};

TEST_F(AssessProgramTest, ObservedProcessesAndPValuesAreTheDefinitionsAtTheFit) {
  const std::vector<AssessCase> cases = {
      {"breslow", "lung", "breslow", "", "", {"age", "wt_loss"}},
      {"strata, efron fit", "lung", "efron", "sex", "", {"age", "ph_karno"}},
      {"freq", "lungf", "breslow", "", "n", {"age", "wt_loss"}},
  };
  for (const AssessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string covariates = c.covariates[0] + " " + c.covariates[1];
    const std::string program =
        std::string("proc tolma data=") + c.data + " outest=est covout noprint;\n model time*status(1) = " +
        covariates + " / ties=" + c.ties + " gconv=1e-16;\n" +
        (*c.strata ? std::string(" strata ") + c.strata + ";\n" : "") +
        (*c.freq ? std::string(" freq ") + c.freq + ";\n" : "") + " assess var=(" + covariates +
        ") ph / resample seed=4711 npaths=2;\nrun;\n";
    // NOPRINT leaves out ASSESS as it does every displayed table.
    const std::string shown = std::string(program).replace(program.find(" noprint"), 8, "");
    const TolmaRun r = run(shown);
    ASSERT_EQ(r.status, 0) << r.log;
    const std::vector<Subject> subjects =
        read_subjects(folder_.file(std::string(c.data) + ".csv"), c.covariates, c.strata, c.freq);
    const Fit fit = read_fit(folder_.file("EST.csv"), c.covariates);
    const std::vector<Death> deaths = deaths_of(subjects, fit);
    const std::vector<double> times = times_of(deaths);

    const char* phantoms[] = {"Phantom", "Phantom_2"};
    const char* scores[] = {"ProportionalHazards", "ProportionalHazards_2"};
    for (size_t j = 0; j < 2; ++j) {
      const ResidualProcess expected = residual_process(subjects, deaths, j, 2);
      const Table phantom = r.table(phantoms[j]);
      ASSERT_EQ(phantom.rows.size(), expected.grid.size()) << c.covariates[j];
      EXPECT_EQ(phantom.columns, (std::vector<std::string>{"Xvalue", "RResid", "Sim1", "Sim2"}));
      for (size_t k = 0; k < expected.grid.size(); ++k) {
        EXPECT_NEAR(phantom.number(k, "Xvalue"), expected.grid[k], 1e-9 * std::max(1.0, std::fabs(expected.grid[k])));
        EXPECT_NEAR(phantom.number(k, "RResid"), expected.observed[k], 1e-6) << c.covariates[j] << " x " << expected.grid[k];
      }
      // The observed score rows (Sim 0, Time missing), then two paths.
      const std::vector<double> score = score_process(deaths, times, j, std::sqrt(fit.v[j][j]));
      const Table process = r.table(scores[j]);
      ASSERT_EQ(process.rows.size(), 3 * times.size()) << c.covariates[j];
      for (size_t k = 0; k < times.size(); ++k) {
        EXPECT_EQ(process.text(k, "Sim"), "0");
        EXPECT_EQ(process.text(k, "Time"), ".");
        EXPECT_EQ(process.number(k, "Time0"), times[k]);
        EXPECT_NEAR(process.number(k, "Score"), score[k], 1e-6) << c.covariates[j] << " t " << times[k];
        EXPECT_EQ(process.text(times.size() + k, "Time0"), ".");
        EXPECT_EQ(process.number(2 * times.size() + k, "Time"), times[k]);
        EXPECT_EQ(process.text(2 * times.size() + k, "Sim"), "2");
      }
    }

    const ReferencePValues reference = resample(subjects, deaths, fit, 2000);
    const Table ff = r.table("FunctionalFormSupTest");
    const Table ph = r.table("ProportionalHazardsSupTest");
    ASSERT_EQ(ff.rows.size(), 2u);
    ASSERT_EQ(ph.rows.size(), 2u);
    for (size_t j = 0; j < 2; ++j) {
      EXPECT_EQ(ff.text(j, "Variable"), c.covariates[j]);
      EXPECT_EQ(ff.number(j, "Replications"), 1000);
      EXPECT_EQ(ff.number(j, "Seed"), 4711);
      for (const auto& [table, p_ref] : {std::pair{&ff, reference.functional_form[j]},
                                         std::pair{&ph, reference.proportional_hazards[j]}}) {
        const double p_module = table->number(j, "pvalue");
        const double mean = (p_module + p_ref) / 2;
        const double se = std::sqrt(std::max(mean * (1 - mean), 0.01) * (1.0 / 1000 + 1.0 / 2000));
        EXPECT_LT(std::fabs(p_module - p_ref), 4 * se) << c.covariates[j] << " " << p_module << " " << p_ref;
      }
      EXPECT_NEAR(ff.number(j, "MaxAbsValue"), largest_abs(residual_process(subjects, deaths, j, 2).observed), 1e-6);
    }
  }
}

// A fixed SEED= gives the same paths and p-values run after run; without
// SEED= one seed is drawn and kept whole for every stream of the step, so
// that two BY groups of the same data give the same p-values even under a
// 64-bit generator family, and the Seed column shows that seed.
TEST_F(AssessProgramTest, SeedsReproduceThePathsAndPValues) {
  const std::string fixed =
      "proc tolma data=lung; model time*status(1) = age wt_loss;\n"
      " assess var=(age) ph / resample=200 seed=99 npaths=3;\nrun;\n";
  TolmaRun r = run(fixed);
  ASSERT_EQ(r.status, 0) << r.log;
  const std::string first = tables({"Phantom", "ProportionalHazardsSupTest", "FunctionalFormSupTest"});
  r = run(fixed);
  EXPECT_EQ(tables({"Phantom", "ProportionalHazardsSupTest", "FunctionalFormSupTest"}), first);

  // Two BY groups holding the same data.
  const Table lung = read_table(test_data("lung.csv"));
  std::string twice = "g,time,status,age,wt_loss\n";
  for (int g = 1; g <= 2; ++g)
    for (size_t i = 0; i < lung.rows.size(); ++i)
      twice += std::to_string(g) + "," + lung.text(i, "time") + "," + lung.text(i, "status") + "," +
               lung.text(i, "age") + "," + lung.text(i, "wt_loss") + "\n";
  folder_.write("twice.csv", twice);
  for (const char* method : {"MTHYBRID", "MT64"}) {
    SCOPED_TRACE(method);
    setenv("QAX_RNG_METHOD", method, 1);
    r = run("proc tolma data=twice; model time*status(1) = age wt_loss; by g;\n"
            " assess var=(age wt_loss) ph / resample=100;\nrun;\n");
    unsetenv("QAX_RNG_METHOD");
    ASSERT_EQ(r.status, 0) << r.log;
    for (const char* name : {"FunctionalFormSupTest", "ProportionalHazardsSupTest"}) {
      const Table one = r.table(name), two = r.table(std::string(name) + "_2");
      ASSERT_EQ(one.rows.size(), 2u);
      ASSERT_EQ(two.rows.size(), 2u);
      const double seed = one.number(0, "Seed");
      EXPECT_GT(seed, 0);
      for (size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(one.number(j, "Seed"), seed);
        EXPECT_EQ(two.number(j, "Seed"), seed);
        EXPECT_EQ(one.number(j, "pvalue"), two.number(j, "pvalue"));
      }
    }
  }
}

// The draws are shared among the threads in any order: the paths, the
// suprema and the p-values are the same bits on one thread or several.
TEST_F(AssessProgramTest, EveryThreadSettingGivesTheSameTables) {
  const std::string step =
      "proc tolma data=lungf; strata sex; freq n; model time*status(1) = age wt_loss / ties=efron;\n"
      " assess var=(age wt_loss) ph / resample=300 seed=17 npaths=4;\nrun;\n";
  expect_the_same_tables_on_every_setting(
      step,
      {"options nothreads;\n", "options threads cpucount=2;\n", "options threads cpucount=4;\n",
       "options threads cpucount=8;\n"},
      {"Phantom", "Phantom_2", "ProportionalHazards", "ProportionalHazards_2", "FunctionalFormSupTest",
       "ProportionalHazardsSupTest"});
}

// Subjects of FREQ some 2,000 take as many multipliers each, so that a
// block of draws holds only a dozen of them: the paths come from several
// blocks and are the same bits on any thread setting, and no block takes
// the draws of another (no two paths are alike).
TEST_F(AssessProgramTest, DrawsInManyBlocksGiveTheSameTablesOnEveryThreadSetting) {
  write_lung_with_freq("lungw.csv", 2000);
  const std::string step =
      "proc tolma data=lungw; freq n; model time*status(1) = age wt_loss / ties=breslow;\n"
      " assess var=(age) ph / resample=40 seed=23 npaths=30;\nrun;\n";
  expect_draws_over_blocks_the_same_on_every_setting(step, 30);
}

// Without FREQ each event record takes one multiplier: lung's rows 150
// times over give blocks of some 160 draws, so that RESAMPLE=500 runs over
// several blocks, the uniforms of each drawn and turned into deviates
// while the block before it is simulated. The same bits on any thread
// setting, and no two paths alike.
TEST_F(AssessProgramTest, DrawsOfOneMultiplierEachInManyBlocksGiveTheSameTablesOnEveryThreadSetting) {
  const Table lung = read_table(test_data("lung.csv"));
  std::string text;
  for (size_t c = 0; c < lung.columns.size(); ++c) text += (c > 0 ? "," : "") + lung.columns[c];
  text += "\n";
  for (int copy = 0; copy < 150; ++copy)
    for (const std::vector<std::string>& row : lung.rows) {
      for (size_t c = 0; c < row.size(); ++c) text += (c > 0 ? "," : "") + row[c];
      text += "\n";
    }
  folder_.write("lungmany.csv", text);
  const std::string step =
      "proc tolma data=lungmany; model time*status(1) = age wt_loss / ties=breslow;\n"
      " assess var=(age) ph / resample=500 seed=29 npaths=6;\nrun;\n";
  expect_draws_over_blocks_the_same_on_every_setting(step, 6);
}

// What is left out: a fit that did not converge gets no check; a column
// the fit did not estimate (y = 2x) gets no process, plot or row; without
// RESAMPLE and without graphics nothing is drawn or tested; draws beyond
// RESAMPLE give paths only.
TEST_F(AssessProgramTest, ChecksLeaveOutWhatCannotBeAssessed) {
  folder_.write("alias.csv",
                "time,status,x,y\n2,2,1,2\n3,2,2,4\n5,2,0,0\n7,1,3,6\n8,2,1,2\n9,1,2,4\n10,2,0,0\n11,2,3,6\n");

  TolmaRun r = run("proc tolma data=lung; model time*status(1) = age / maxiter=1;\n"
                   " assess var=(age) ph / resample=50;\nrun;\n");
  EXPECT_FALSE(r.has_table("Phantom"));
  EXPECT_FALSE(r.has_table("FunctionalFormSupTest"));

  r = run("proc tolma data=alias; model time*status(1) = x y;\n assess var=(x y) ph / resample=20 seed=5;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.has_table("Phantom"));
  EXPECT_FALSE(r.has_table("Phantom_2"));
  EXPECT_FALSE(r.has_table("ProportionalHazards_2"));
  EXPECT_EQ(r.table("FunctionalFormSupTest").rows.size(), 1u);
  EXPECT_EQ(r.table("ProportionalHazardsSupTest").rows.size(), 1u);

  r = run("proc tolma data=lung; model time*status(1) = age;\n assess var=(age) ph;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("ASSESS draws no plots: graphics are not enabled."), std::string::npos) << r.log;
  EXPECT_FALSE(r.has_table("Phantom"));
  EXPECT_FALSE(r.has_table("ProportionalHazards"));

  r = run("proc tolma data=lung; model time*status(1) = age;\n assess var=(age) ph / resample=3 npaths=5 seed=8;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.table("Phantom").columns.size(), 7u);
  // The observed process and five paths over the same times.
  const Table process = r.table("ProportionalHazards");
  ASSERT_EQ(process.rows.size() % 6, 0u);
  EXPECT_EQ(process.text(process.rows.size() - 1, "Sim"), "5");
  for (const char* name : {"FunctionalFormSupTest", "ProportionalHazardsSupTest"}) {
    const double p = r.table(name).number(0, "pvalue");
    EXPECT_NEAR(p * 3, std::round(p * 3), 1e-12) << name;
  }
}

}  // namespace

// RESIDUALS labels the observed process (RResid, the y axis of the
// cumulative-residual graph) "Cumulative Sum of Martingale Residuals" when
// its value is above 0 (0.5 without one), "Cumulative Martingale Residual"
// at 0 or without the option; a value given is noted, for only its sign is
// used.
TEST_F(AssessProgramTest, ResidualsChoosesTheLabelOfTheObservedProcess) {
  struct LabelCase {
    const char* option;
    bool relabelled;
    const char* note;  // "" when none
  };
  const LabelCase cases[] = {
      {"", false, ""},
      {" residuals", true, ""},
      {" res=2", true, "ASSESS RESIDUALS=2: only whether the value is above 0 is used"},
      {" residuals=0", false, "ASSESS RESIDUALS=0: only whether the value is above 0 is used"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove_all(folder_.file("graphs"));
    const TolmaRun r = run_tolma_program(
        folder_,
        std::string("proc tolma data=lung; model time*status(1) = age;\n assess var=(age) / npaths=2 seed=3") +
            c.option + ";\nrun;\n",
        "--graphs " + folder_.file("graphs"));
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string graph = folder_.read("graphs/Graphics.CResidual.svg");
    EXPECT_EQ(graph.find("Cumulative Sum of Martingale Residuals") != std::string::npos, c.relabelled);
    EXPECT_EQ(graph.find("Cumulative Martingale Residual<") != std::string::npos, !c.relabelled);
    if (*c.note != '\0')
      EXPECT_NE(r.log.find(c.note), std::string::npos) << r.log;
    else
      EXPECT_EQ(r.log.find("ASSESS RESIDUALS="), std::string::npos) << r.log;
  }
}
