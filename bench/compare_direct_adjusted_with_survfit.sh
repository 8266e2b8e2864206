#!/usr/bin/env bash
# Times BASELINE ... DIRADJ over a three-level CLASS variable (bench_direct_adjusted)
# and ROCOPTIONS(METHOD=NNE AUC) (bench_nearest_neighbour_roc) through whole
# tolma runs at each size of their tables, and the peer where one exists:
#   DIRADJ  R's survfit on the coxph fit of the same model, with newdata
#           every row with g set to the level, the curves averaged over the
#           rows (taken 50,000 rows at a time, without the curves' standard
#           errors, which R does not give for the average: tolma's runs
#           compute them, so the ratio flatters R); reading the file, the
#           fit and the three averaged curves are timed.
#   NNE     no installed package computes this estimator, so the script
#           gives its arithmetic instead: R counts the neighbour records
#           the product-limit walks must read, the sum over the subjects
#           of their neighbours (scores within the span 0.25 n^(-1/5) on
#           the distribution scale) that leave by each of the three event
#           quartiles, and the tolma time per record read is printed.
#           Each record is a division and a dependent multiplication, and
#           no exact update of a product-limit estimate as its risk set
#           changes exists (every factor whose risk set the change touches
#           changes), so the count grows as n^1.8 and bounds the exact
#           estimator however it is arranged.
# Usage:
#   bench/compare_direct_adjusted_with_survfit.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter) chooses the runs.
benchmarks=(bench_direct_adjusted bench_nearest_neighbour_roc)
source "$(dirname "$0")/compare_prologue.sh"

# "<analysis> <rows> <seconds>" lines, the curves' runs only.
{
  pin "$build/bench/bench_direct_adjusted" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_direct_adjusted.*what:1/ { split($1, p, "rows:"); split(p[2], r, "/"); print "diradj", r[1], $3 }'
  pin "$build/bench/bench_nearest_neighbour_roc" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_nearest_neighbour_roc.*what:1/ { split($1, p, "rows:"); split(p[2], r, "/"); print "nne", r[1], $3 }'
} > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  cat "$data/tolma_times"
  exit 0
fi

# DIRADJ: the seconds R takes. NNE: the neighbour records read.
r_peer() {
  pin Rscript --vanilla - "$@" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
if (args[2] == "diradj") {
  cat(system.time({
    d <- read.csv(args[1])
    d$g <- factor(d$g)
    fit <- coxph(Surv(time, status) ~ x1 + x2 + x3 + g, data = d, ties = "breslow")
    for (level in levels(d$g)) {
      total <- 0
      for (first in seq(1, nrow(d), by = 50000)) {
        part <- d[first:min(nrow(d), first + 49999), ]
        part$g <- factor(level, levels = levels(d$g))
        curves <- survfit(fit, newdata = part, se.fit = FALSE)
        total <- total + rowSums(curves$surv)
      }
      average <- total / nrow(d)
    }
  })[["elapsed"]])
} else {
  d <- read.csv(args[1])
  fit <- coxph(Surv(time, status) ~ x1 + x2 + x3, data = d, ties = "breslow")
  n <- nrow(d)
  span <- 0.25 * n^(-0.2)
  order <- order(fit$linear.predictors)
  # Nearly every score is distinct: the neighbours of rank k are the ranks
  # within span n of it.
  k <- seq_len(n)
  low <- pmax(1, ceiling(k - span * n))
  high <- pmin(n, floor(k + span * n))
  times <- quantile(d$time[d$status == 1], c(0.25, 0.5, 0.75), type = 1)
  records <- 0
  for (t in times) {
    leaving <- c(0, cumsum(d$time[order] <= t))
    records <- records + sum(leaving[high + 1] - leaving[low])
  }
  cat(format(records, scientific = TRUE, digits = 4))
}
R
}

printf "%-8s %9s %10s %12s %10s\n" "analysis" "rows" "tolma (s)" "R (s)" "ratio"
while read -r what rows tolma; do
  case $what in
    diradj)
      r=$(r_peer "$data/cox${rows}x3_group.csv" diradj)
      printf "%-8s %9s %10.2f %12.2f %10.3f\n" "$what" "$rows" "$tolma" "$r" \
        "$(ratio "$tolma" "$r")" ;;
    nne)
      records=$(r_peer "$data/coxcont${rows}x3.csv" nne)
      printf "%-8s %9s %10.2f %12s %10s   no peer: %s neighbour records read, %.2f ns each\n" "$what" "$rows" \
        "$tolma" "-" "-" "$records" "$(awk -v a="$tolma" -v b="$records" 'BEGIN { print a / b * 1e9 }')" ;;
  esac
done < "$data/tolma_times"
