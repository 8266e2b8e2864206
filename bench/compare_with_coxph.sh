#!/usr/bin/env bash
# Times the whole tolma run (BM_tolma_fit, with its peak memory) on the
# generated data and, when R with its survival package is installed, R's
# coxph fit alone on the same files, and prints the ratio of the two for
# each size and tie handling.
# Usage: bench/compare_with_coxph.sh [build folder, default build]
set -euo pipefail

build=${1:-build}
bench="$build/bench/bench_cox_fit"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 2; }

data=$(mktemp -d /tmp/tolma-compare-XXXXXX)
trap 'rm -rf "$data"' EXIT
export TOLMA_BENCH_DATA="$data"

# name,iterations,real_time,... in seconds, then the counters named in the
# header (peak_rss_MB, data_MB); the names carry rows, p and ties.
"$bench" --benchmark_filter=BM_tolma_fit --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 == "name" { gsub(/"/, ""); for (i = 1; i <= NF; ++i) column[$i] = i }
           /^"BM_tolma_fit/ { gsub(/"/, "", $1); split($1, part, "/");
             sub("rows:", "", part[2]); sub("p:", "", part[3]); sub("ties:", "", part[4]);
             print part[2], part[3], (part[4] == 2 ? "efron" : "breslow"), $3,
                   $column["peak_rss_MB"], $column["data_MB"] }' > "$data/tolma_times"

if ! command -v Rscript >/dev/null || ! Rscript -e 'library(survival)' >/dev/null 2>&1; then
  echo "R's survival package is not installed: the tolma times alone"
  awk '{ printf "%8d x %-2d %-8s tolma %7.2f s, peak %6.0f MB (%.2f x the data)\n", $1, $2, $3, $4, $5, $5 / $6 }' "$data/tolma_times"
  exit 0
fi

printf "%-16s %-8s %10s %10s %8s %14s\n" "data" "ties" "tolma (s)" "coxph (s)" "ratio" "tolma peak MB"
while read -r rows p ties tolma peak _; do
  csv="$data/cox${rows}x${p}.csv"
  coxph=$(Rscript --vanilla - "$csv" "$ties" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
d <- read.csv(args[1])
f <- as.formula(paste("Surv(time, status) ~", paste(grep("^x", names(d), value = TRUE), collapse = " + ")))
cat(system.time(coxph(f, data = d, ties = args[2]))[["elapsed"]])
R
)
  printf "%8d x %-5d %-8s %10.2f %10.2f %8.3f %14.0f\n" "$rows" "$p" "$ties" "$tolma" "$coxph" \
    "$(awk -v a="$tolma" -v b="$coxph" 'BEGIN { print a / b }')" "$peak"
done < "$data/tolma_times"
