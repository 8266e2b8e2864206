#!/usr/bin/env bash
# Times the whole tolma run of COVS(AGGREGATE) with an ID (BM_tolma_robust,
# what 1) and, when R with its survival package is installed, R's coxph
# with cluster(id) on the same files (reading the file and the fit), and
# prints the ratio for each size. R runs only up to R_MOST_ROWS rows
# (default 50,000): at 1,000,000 rows (100,000 clusters of ten) its fit had
# not finished after 90 minutes, so larger sizes show tolma's time alone.
# Usage:
#   bench/compare_robust_with_coxph.sh [build folder, default build] [row filter, default .*]
# CPUS (default 0-3) pins both.
benchmarks=(bench_robust_covariance)
source "$(dirname "$0")/compare_prologue.sh"
rows=${2:-.*}
r_most_rows=${R_MOST_ROWS:-50000}

pin "$build/bench/bench_robust_covariance" --benchmark_filter="BM_tolma_robust/rows:$rows/what:1" \
    --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_tolma_robust/ { gsub(/"/, "", $1); split($1, part, "/"); sub("rows:", "", part[2]);
             print part[2], $3 }' > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  awk '{ printf "%8d rows tolma %7.2f s\n", $1, $2 }' "$data/tolma_times"
  exit 0
fi

printf "%-10s %10s %10s %8s\n" "rows" "tolma (s)" "coxph (s)" "ratio"
while read -r n tolma; do
  if [ "$n" -gt "$r_most_rows" ]; then
    printf "%-10d %10.2f %10s %8s\n" "$n" "$tolma" "-" "-"
    continue
  fi
  csv="$data/cox${n}x20_id.csv"
  coxph=$(pin Rscript --vanilla - "$csv" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
cat(system.time({
  d <- read.csv(args[1])
  f <- as.formula(paste("Surv(time, status) ~", paste(grep("^x", names(d), value = TRUE), collapse = " + "),
                        "+ cluster(id)"))
  coxph(f, data = d, ties = "efron")
})[["elapsed"]])
R
)
  printf "%-10d %10.2f %10.2f %8.3f\n" "$n" "$tolma" "$coxph" "$(ratio "$tolma" "$coxph")"
done < "$data/tolma_times"
