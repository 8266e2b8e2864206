#!/usr/bin/env bash
# Times the whole tolma run of CONCORDANCE=UNO(SE) (the fit, Uno's C of the
# fitted risk score and its error from 1,000 perturbed replicates) and,
# when R with its survival package is installed, R's equivalent on the
# same files: coxph (BRESLOW, as tolma's default) and then concordance() of
# its linear predictor with timewt="n/G2" (Uno's weights; reverse=TRUE, as
# a higher risk score predicts an earlier failure). Both run pinned to the
# same CPUs, one after the other for each size, and the script prints the
# times, their ratio, both C and both standard errors, and R's C of the
# risk score of tolma's own coefficients (outside R's timing).
#
# The two statistics are defined alike: pairs whose earlier time is an
# event, a censoring at an event's time counted after it, pairs tied in the
# score counted one half, pairs of events at one time not counted, each
# pair weighted by 1 / G(t-)^2 with G the censoring survival just before
# the earlier time; with the same fitted coefficients the two C agree to
# rounding (tests/bridges/concordance_test.cpp holds R's values on the
# bundled data, matched to 1e-12): R's C of tolma's risk score is tolma's
# C. The fits themselves agree only to their convergence criteria, so the
# C of each program's own fit differ in the sixth or seventh digit. The
# standard errors differ by their definition: R's is the infinitesimal
# jackknife's, one pass over the pairs, tolma's the spread of 1,000
# perturbed replicates, each a pass of its own, so they agree only to the
# Monte Carlo error of the replicates and R's takes far less time.
#
# Usage: bench/compare_uno_with_concordance.sh [build folder, default build]
# CPUS=0-3 (the default) sets the CPUs of both; ROWS="100000 300000 1000000"
# (the default) the sizes.
benchmarks=(bench_uno_concordance)
source "$(dirname "$0")/compare_prologue.sh"
rows=${ROWS:-100000 300000 1000000}

# The benchmark writes the files of the sizes asked for (and times tolma
# once on each).
pin "$build/bench/bench_uno_concordance" --benchmark_filter="rows:($(echo $rows | tr ' ' '|'))/what:1" \
  >/dev/null 2>&1

# R's time and C and SE of its own fit, then its C of the risk score of
# the coefficients given after the file (tolma's).
r_run() {
  pin Rscript --vanilla - "$@" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
uno_of <- function(d, lp) concordance(Surv(time, status) ~ lp, data = d, timewt = "n/G2", reverse = TRUE)
elapsed <- system.time({
  d <- read.csv(args[1])
  fit <- coxph(Surv(time, status) ~ x1 + x2 + x3, data = d, ties = "breslow")
  uno <- uno_of(d, predict(fit, type = "lp"))
})[["elapsed"]]
b <- as.numeric(args[2:4])
at_tolma <- uno_of(d, b[1] * d$x1 + b[2] * d$x2 + b[3] * d$x3)
cat(sprintf("%.3f %.14f %.6f %.14f\n", elapsed, uno$concordance, sqrt(uno$var), at_tolma$concordance))
R
}

printf "%-9s %10s %10s %8s %17s %17s %9s %9s %17s\n" "rows" "tolma (s)" "R (s)" "ratio" "tolma C" "R C" "tolma SE" \
  "R SE" "R C at tolma's b"
for n in $rows; do
  name="cox${n}x3"
  program="$data/${name}_uno_compare.tolma"
  echo "proc tolma data=$name concordance=uno(se seed=1); model time*status(0) = x1 x2 x3; run;" > "$program"
  tables=$(mktemp -d "$data/tables-XXXXXX")
  start=$(date +%s.%N)
  pin "$tolma" --tables "$tables" "$program" >/dev/null 2>&1
  end=$(date +%s.%N)
  tolma_time=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  read -r tolma_c tolma_se < <(awk -F, '$1 == "Model" { printf "%.14f %.6f\n", $2, $3 }' "$tables/Concordance.csv")
  # The coefficients x1, x2, x3 at full precision.
  read -r -a b < <(awk -F, '$1 ~ /^x[123]$/ { printf "%s ", $3 } END { print "" }' "$tables/ParameterEstimates.csv")
  rm -rf "$tables"
  if [ "$have_r" = 1 ]; then
    read -r r_time r_c r_se r_at_tolma < <(r_run "$data/$name.csv" "${b[@]}")
    printf "%-9s %10.2f %10.2f %8.3f %17s %17s %9s %9s %17s\n" "$n" "$tolma_time" "$r_time" \
      "$(ratio "$tolma_time" "$r_time")" "$tolma_c" "$r_c" "$tolma_se" "$r_se" \
      "$r_at_tolma"
  else
    printf "%-9s %10.2f %10s %8s %17s %17s %9s\n" "$n" "$tolma_time" "-" "-" "$tolma_c" "-" "$tolma_se"
  fi
done
