#!/usr/bin/env bash
# Sets tolma's two samplers of the Bayesian Cox analysis (bench_bayes:
# 10,000 draws of five coefficients on 10,000 rows by the Gibbs sampler and
# by the random-walk Metropolis engine, SAMPLING=RWM) against a plain
# random-walk Metropolis sampler of the Breslow partial likelihood written
# in R (bench/random_walk_sampler.R), on the same file and with the same flat prior: started at
# survival's coxph estimate, proposals N(0, 2.38^2 / p V) with V coxph's
# covariance, 1,000 burn-in draws, then 10,000 kept. Each run's time is
# the whole run (reading the file and the fit included). The effective
# sample size of every parameter is computed here, for tolma's draws and
# R's alike, from the autocorrelations by the initial positive sequence
# (ESS = n / (-1 + 2 sum of the paired autocorrelations while their sums
# stay positive)); the table gives each run's smallest ESS, its ESS per
# second and that against R's. The spline-baseline run's time is printed
# beside them; the Gibbs sampler's time against the rows (BM_bayes_rows)
# is compare_bayes_rows_with_r.sh's. Usage:
#   bench/compare_bayes_with_r.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter, default BM_bayes/) chooses tolma's runs.
benchmarks=(bench_bayes)
source "$(dirname "$0")/compare_prologue.sh"

# "run seconds" lines from the benchmark's CSV (name,iterations,real_time,...).
pin "$build/bench/bench_bayes" --benchmark_filter="${BENCHMARK_FILTER:-BM_bayes/}" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_bayes/ { gsub(/"/, "", $1); sub(/\/iterations:1$/, "", $1); print $1, $3 }' > "$data/tolma_times"
echo "tolma's runs (seconds):"
cat "$data/tolma_times"

[ "$have_r" = 1 ] || exit 0

gibbs=$(awk '$1 == "BM_bayes/gibbs" { print $2 }' "$data/tolma_times")
rwm=$(awk '$1 == "BM_bayes/random_walk" { print $2 }' "$data/tolma_times")

pin Rscript --vanilla - "$data" "$gibbs" "$rwm" "$(dirname "$0")/random_walk_sampler.R" <<'R'
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
tolma_seconds <- as.numeric(args[2:3])
suppressMessages(library(survival))
source(args[4])

draws <- 10000
burn_in <- 1000
set.seed(1)
r_seconds <- system.time({
  d <- read.csv(file.path(folder, "cox10000x5.csv"), na.strings = ".")
  covariates <- grep("^x", names(d), value = TRUE)
  fit <- coxph(as.formula(paste("Surv(time, status) ~", paste(covariates, collapse = " + "))),
               data = d, ties = "breslow")
  sample <- random_walk(breslow_log_partial(d, covariates), coef(fit), fit$var, burn_in, draws)
})[["elapsed"]]
r_ess <- min(apply(sample, 2, ess))

tolma_ess <- sapply(c("POST_GIBBS.csv", "POST_RWM.csv"), function(f) {
  s <- read.csv(file.path(folder, f))
  min(sapply(paste0("x", 1:5), function(v) ess(s[[v]])))
})
rows <- data.frame(run = c("tolma Gibbs (ARMS)", "tolma SAMPLING=RWM", "R random-walk Metropolis"),
                   seconds = c(tolma_seconds, r_seconds), ess = c(tolma_ess, r_ess))
rows$ess_per_second <- rows$ess / rows$seconds
rows$against_r <- rows$ess_per_second / rows$ess_per_second[3]
cat("\nSmallest effective sample size of x1..x5 over 10,000 draws:\n")
print(format(rows, digits = 4), row.names = FALSE)
R
