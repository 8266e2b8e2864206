#!/usr/bin/env bash
# Sets tolma's two samplers of the Bayesian Cox analysis (bench_bayes:
# 10,000 draws of five coefficients on 10,000 rows by the Gibbs sampler and
# by the random-walk Metropolis engine, SAMPLING=RWM) against a plain
# random-walk Metropolis sampler of the Breslow partial likelihood written
# in R below, on the same file and with the same flat prior: started at
# survival's coxph estimate, proposals N(0, 2.38^2 / p V) with V coxph's
# covariance, 1,000 burn-in draws, then 10,000 kept. Each run's time is
# the whole run (reading the file and the fit included). The effective
# sample size of every parameter is computed here, for tolma's draws and
# R's alike, from the autocorrelations by the initial positive sequence
# (ESS = n / (-1 + 2 sum of the paired autocorrelations while their sums
# stay positive)); the table gives each run's smallest ESS, its ESS per
# second and that against R's. The Gibbs sampler's time against the rows
# (BM_bayes_rows) is printed as bench_bayes gives it. Usage:
#   bench/compare_bayes_with_r.sh [build folder, default build]
# Pin it to the cores wanted, e.g. taskset -c 0-3 bench/compare_bayes_with_r.sh.
set -euo pipefail

build=${1:-build}
[ -x "$build/bench/bench_bayes" ] || { echo "no $build/bench/bench_bayes: build the benchmarks first" >&2; exit 2; }

data=${TOLMA_BENCH_DATA:-}
if [ -z "$data" ]; then
  data=$(mktemp -d /tmp/tolma-compare-XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
export TOLMA_BENCH_DATA="$data"

# "run seconds" lines from the benchmark's CSV (name,iterations,real_time,...)
# of the runs set against R; the runs against the rows, whose counters
# differ (a CSV takes one set of counters), as the benchmark prints them.
"$build/bench/bench_bayes" --benchmark_format=csv --benchmark_filter='^BM_bayes/' 2>/dev/null |
  awk -F, '/^"BM_bayes/ { gsub(/"/, "", $1); sub(/\/iterations:1$/, "", $1); print $1, $3 }' > "$data/tolma_times"
echo "tolma's runs (seconds):"
cat "$data/tolma_times"
"$build/bench/bench_bayes" --benchmark_filter='^BM_bayes_rows' 2>/dev/null

if ! command -v Rscript >/dev/null || ! Rscript -e 'library(survival)' >/dev/null 2>&1; then
  echo "R's survival package is not installed: the tolma times alone"
  exit 0
fi

gibbs=$(awk '$1 == "BM_bayes/gibbs" { print $2 }' "$data/tolma_times")
rwm=$(awk '$1 == "BM_bayes/random_walk" { print $2 }' "$data/tolma_times")

Rscript --vanilla - "$data" "$gibbs" "$rwm" <<'R'
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
tolma_seconds <- as.numeric(args[2:3])
suppressMessages(library(survival))

# The initial positive sequence estimate of the effective sample size.
ess <- function(x) {
  n <- length(x)
  x <- x - mean(x)
  padded <- c(x, rep(0, n))
  acov <- Re(fft(Mod(fft(padded))^2, inverse = TRUE))[1:n] / (2 * n) / n
  rho <- acov / acov[1]
  pairs <- floor(n / 2)
  gamma <- rho[2 * seq_len(pairs) - 1] + rho[2 * seq_len(pairs)]
  positive <- which(gamma <= 0)
  m <- if (length(positive) > 0) positive[1] - 1 else pairs
  tau <- -1 + 2 * sum(gamma[seq_len(m)])
  n / max(tau, 1e-8)
}

draws <- 10000
burn_in <- 1000
set.seed(1)
r_seconds <- system.time({
  d <- read.csv(file.path(folder, "cox10000x5.csv"), na.strings = ".")
  covariates <- grep("^x", names(d), value = TRUE)
  fit <- coxph(as.formula(paste("Surv(time, status) ~", paste(covariates, collapse = " + "))),
               data = d, ties = "breslow")
  # Records in descending time; each tied time's risk set ends at its last
  # record, where the cumulated exp(eta) is taken.
  o <- order(-d$time)
  x <- as.matrix(d[o, covariates])
  time <- d$time[o]
  status <- d$status[o]
  ends <- which(c(time[-1] != time[-length(time)], TRUE))
  events <- diff(c(0, cumsum(status)[ends]))
  used <- events > 0
  ends <- ends[used]
  events <- events[used]
  event_rows <- colSums(x[status == 1, , drop = FALSE])
  log_partial <- function(b) {
    eta <- drop(x %*% b)
    shift <- max(eta)
    sum(event_rows * b) - sum(events * (log(cumsum(exp(eta - shift))[ends]) + shift))
  }
  p <- length(covariates)
  step <- t(chol(2.38^2 / p * fit$var))
  b <- coef(fit)
  current <- log_partial(b)
  sample <- matrix(0, draws, p)
  for (i in seq_len(burn_in + draws)) {
    proposal <- b + drop(step %*% rnorm(p))
    value <- log_partial(proposal)
    if (log(runif(1)) < value - current) {
      b <- proposal
      current <- value
    }
    if (i > burn_in) sample[i - burn_in, ] <- b
  }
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
