#!/usr/bin/env bash
# Times the shared-frailty fits of bench_frailty_fit (the whole tolma run)
# and, when R with its survival package is installed, R's coxph with
# frailty(cluster) on the same generated files (reading the file and the
# fit; dist = "gamma" by its default marginal likelihood, dist = "gauss" by
# its default REML), and prints the ratio for each, then tolma's and R's
# estimates of the variance and the two coefficients, with their standard
# errors, side by side.
#
# R's fit differs from tolma's in one respect that shows in the standard
# errors: with more than five clusters coxph uses its sparse approximation
# by default, which keeps only the diagonal of the frailties' block of the
# information, whereas tolma inverts the whole penalised Hessian. The
# maximum of the penalised likelihood is the same, so the estimates agree
# to the fits' convergence criteria; the standard errors of the fixed
# effects agree to a few percent.
#
# Usage: bench/compare_frailty_with_coxph.sh [build folder, default build]
#          [benchmark filter, default every fit but the Bayesian one]
# CPUS (default 0-3) pins both.
benchmarks=(bench_frailty_fit)
source "$(dirname "$0")/compare_prologue.sh"
filter=${2:-BM_frailty_fit}

# BM_frailty_fit/<shape>_<distribution>_<ties>/<rows>/<clusters>: rows,
# clusters, distribution, ties and seconds.
pin "$build/bench/bench_frailty_fit" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_frailty_fit/ { gsub(/"/, "", $1); split($1, part, "/");
             distribution = part[2] ~ /gamma/ ? "gamma" : "lognormal";
             ties = part[2] ~ /efron/ ? "efron" : "breslow";
             print part[3], part[4], distribution, ties, $3 }' > "$data/tolma_times"

# tolma's printed estimates: variance and its standard error ("-" where the
# table gives none), then each coefficient and its standard error.
tolma_estimates() {
  local name=$1 distribution=$2 ties=$3
  local program="$data/${name}_${distribution}_${ties}_printed.tolma"
  echo "proc tolma data=$name; class cluster; model time*status(0) = x1 x2 / ties=$ties;" \
    "random cluster / dist=$distribution; run;" > "$program"
  pin "$tolma" --work "$data" "$program" 2>/dev/null |
    awk '/Covariance Parameter Estimates/ { covparms = 1 }
         covparms && /^cluster / && !done { theta = $2; se = NF >= 3 ? $3 : "-"; done = 1 }
         /Analysis of Maximum Likelihood Estimates/ { estimates = 1 }
         estimates && /^x1 / { b1 = $3; s1 = $4 } estimates && /^x2 / { b2 = $3; s2 = $4 }
         END { print theta, se, b1, s1, b2, s2 }'
}

r_fit() {
  pin Rscript --vanilla - "$@" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
elapsed <- system.time({
  d <- read.csv(args[1])
  f <- if (args[2] == "gamma") {
    coxph(Surv(time, status) ~ x1 + x2 + frailty(cluster), data = d, ties = args[3])
  } else {
    coxph(Surv(time, status) ~ x1 + x2 + frailty(cluster, dist = "gauss"), data = d, ties = args[3])
  }
})[["elapsed"]]
se <- sqrt(diag(f$var))
cat(elapsed, f$history[[1]]$theta, coef(f)[1], se[1], coef(f)[2], se[2], "\n")
R
}

printf "%-22s %-9s %-7s %9s %9s %7s\n" "data" "frailty" "ties" "tolma (s)" "R (s)" "ratio"
: > "$data/estimates"
while read -r rows clusters distribution ties seconds; do
  name="frail${rows}c${clusters}"
  read -r t_theta t_se t_b1 t_s1 t_b2 t_s2 <<< "$(tolma_estimates "$name" "$distribution" "$ties")"
  if [ "$have_r" = 0 ]; then
    printf "%-22s %-9s %-7s %9.2f\n" "$name" "$distribution" "$ties" "$seconds"
    continue
  fi
  read -r r_seconds r_theta r_b1 r_s1 r_b2 r_s2 <<< "$(r_fit "$data/$name.csv" "$distribution" "$ties")"
  printf "%-22s %-9s %-7s %9.2f %9.2f %7.3f\n" "$name" "$distribution" "$ties" "$seconds" "$r_seconds" \
    "$(ratio "$seconds" "$r_seconds")"
  printf "%-22s %-9s %-7s theta %s / %s (se %s)  x1 %s / %s (se %s / %s)  x2 %s / %s (se %s / %s)\n" \
    "$name" "$distribution" "$ties" "$t_theta" "$r_theta" "$t_se" "$t_b1" "$r_b1" "$t_s1" "$r_s1" \
    "$t_b2" "$r_b2" "$t_s2" "$r_s2" >> "$data/estimates"
done < "$data/tolma_times"
if [ -s "$data/estimates" ]; then
  echo
  echo "estimates, tolma / R:"
  cat "$data/estimates"
fi
