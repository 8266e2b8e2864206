#!/usr/bin/env bash
# Times the TIES=DISCRETE fit alone (BM_discrete_fit: five covariates, the
# times cut to 50 distinct values) and, when R with its survival package
# is installed, R's coxph with ties = "exact" on the same files, which
# maximises the same discrete logistic likelihood. Both times are the fit
# alone, the file read apart (tolma's on records prepared once, R's the
# coxph call). Prints both, their ratio, and R's coefficients. R sums its
# denominator over every subset of the risk set of a tied group's size, a
# count that passes the double range beyond some 5,000 rows here (tied
# groups of about 60 events among thousands at risk): there coxph returns
# no coefficients (NA) and its time is that of the failed fit, and no
# ratio is printed.
# Usage: bench/compare_discrete_with_coxph.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter, default every BM_discrete_fit size) chooses the sizes.
benchmarks=(bench_cox_fit)
source "$(dirname "$0")/compare_prologue.sh"

# BM_discrete_fit/rows:<rows>/p:<p>: rows, p and seconds a fit.
pin "$build/bench/bench_cox_fit" --benchmark_filter="${BENCHMARK_FILTER:-BM_discrete_fit}" \
    --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_discrete_fit/ { gsub(/"/, "", $1); split($1, part, "/");
             sub("rows:", "", part[2]); sub("p:", "", part[3]);
             scale = $5 == "ms" ? 1e-3 : $5 == "us" ? 1e-6 : $5 == "ns" ? 1e-9 : 1;
             print part[2], part[3], $3 * scale }' > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  awk '{ printf "%8d x %-2d tolma %7.3f s\n", $1, $2, $3 }' "$data/tolma_times"
  exit 0
fi

printf "%-14s %10s %10s %8s   %s\n" "data" "tolma (s)" "coxph (s)" "ratio" "coxph's coefficients"
while read -r rows p tolma; do
  read -r coxph coefficients < <(pin Rscript --vanilla - "$data/cox${rows}x${p}_t50.csv" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
d <- read.csv(args[1], na.strings = ".")
f <- as.formula(paste("Surv(t50, status) ~", paste(grep("^x", names(d), value = TRUE), collapse = " + ")))
elapsed <- system.time(fit <- coxph(f, data = d, ties = "exact"))[["elapsed"]]
cat(elapsed, format(coef(fit), digits = 8), "\n")
R
)
  case $coefficients in
    *NA*) shown_ratio="-" ;;
    *) shown_ratio=$(printf "%.3f" "$(ratio "$tolma" "$coxph")") ;;
  esac
  printf "%8d x %-5d %10.3f %10.3f %8s   %s\n" "$rows" "$p" "$tolma" "$coxph" "$shown_ratio" "$coefficients"
done < "$data/tolma_times"
