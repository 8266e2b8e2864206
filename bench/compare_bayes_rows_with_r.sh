#!/usr/bin/env bash
# Sets the Gibbs sampler's NMC=2000 runs against the rows (BM_bayes_rows:
# the default 2,000 burn-in draws and 2,000 kept, five coefficients, on
# 1,000 to 10,000 rows, the Cox model and the piecewise-exponential model
# PIECEWISE=HAZARD of eight intervals) against a random-walk Metropolis
# sampler in R (bench/random_walk_sampler.R) of the same likelihood on the
# same file, with the same numbers of burn-in and kept draws and flat
# priors: for the Cox model the Breslow partial likelihood, started at
# coxph's estimate with proposals N(0, 2.38^2 / p V), V coxph's covariance;
# for the piecewise model the piecewise-exponential likelihood of the log
# hazards and the coefficients, its eight intervals holding equal numbers
# of events, started at its maximum with V the inverse of the Hessian
# there. Each run's time is the whole run (reading the file and the
# start included); the table gives the smallest effective sample size of
# x1..x5 (the initial positive sequence, for both alike), the ESS per
# second and its ratio to R's. Usage:
#   bench/compare_bayes_rows_with_r.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter, default BM_bayes_rows) chooses tolma's runs.
benchmarks=(bench_bayes)
source "$(dirname "$0")/compare_prologue.sh"

# BM_bayes_rows/<model>/<rows>: model, rows and seconds.
pin "$build/bench/bench_bayes" --benchmark_filter="${BENCHMARK_FILTER:-BM_bayes_rows}" --benchmark_format=csv \
    2>/dev/null |
  awk -F, '/^"BM_bayes_rows/ { gsub(/"/, "", $1); split($1, part, "/"); print part[2], part[3], $3 }' \
    > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  awk '{ printf "%-10s %6d rows tolma %7.2f s\n", $1, $2, $3 }' "$data/tolma_times"
  exit 0
fi

pin Rscript --vanilla - "$data" "$(dirname "$0")/random_walk_sampler.R" <<'R'
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
suppressMessages(library(survival))
source(args[2])
options(width = 160)
runs <- read.table(file.path(folder, "tolma_times"), col.names = c("model", "rows", "seconds"))
draws <- 2000
burn_in <- 2000
covariates <- paste0("x", 1:5)
smallest_ess <- function(sample) min(apply(sample, 2, ess))
table <- NULL
for (r in seq_len(nrow(runs))) {
  model <- runs$model[r]
  rows <- runs$rows[r]
  set.seed(1)
  r_seconds <- system.time({
    d <- read.csv(file.path(folder, sprintf("cox%dx5.csv", rows)), na.strings = ".")
    if (model == "cox") {
      fit <- coxph(as.formula(paste("Surv(time, status) ~", paste(covariates, collapse = " + "))),
                   data = d, ties = "breslow")
      sample <- random_walk(breslow_log_partial(d, covariates), coef(fit), fit$var, burn_in, draws)
    } else {
      cuts <- c(unique(quantile(d$time[d$status == 1], (1:7) / 8, type = 1, names = FALSE)), Inf)
      log_likelihood <- piecewise_log_likelihood(d, covariates, cuts)
      start <- c(rep(log(sum(d$status) / sum(d$time)), length(cuts)), rep(0, 5))
      top <- optim(start, function(theta) -log_likelihood(theta), method = "BFGS", hessian = TRUE,
                   control = list(maxit = 500, reltol = 1e-12))
      sample <- random_walk(log_likelihood, top$par, solve(top$hessian), burn_in, draws)
      sample <- sample[, length(cuts) + 1:5]
    }
  })[["elapsed"]]
  tolma_sample <- read.csv(file.path(folder, sprintf("POST_%s_%d.csv", toupper(model), rows)))
  tolma_ess <- smallest_ess(as.matrix(tolma_sample[, covariates]))
  r_ess <- smallest_ess(sample)
  table <- rbind(table, data.frame(model = model, rows = rows, tolma_s = runs$seconds[r], R_s = r_seconds,
                                   tolma_ess = tolma_ess, R_ess = r_ess,
                                   tolma_ess_per_s = tolma_ess / runs$seconds[r], R_ess_per_s = r_ess / r_seconds))
}
table$against_r <- table$tolma_ess_per_s / table$R_ess_per_s
cat("Smallest effective sample size of x1..x5 over 2,000 kept draws:\n")
print(format(table, digits = 4), row.names = FALSE)
R
