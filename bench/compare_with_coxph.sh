#!/usr/bin/env bash
# Times the whole tolma run (BM_tolma_fit, with its peak memory) on the
# generated data and, when R with its survival package is installed, R's
# coxph on the same files, and prints the ratio of the two for each size
# and tie handling. R's time is its fit alone (the file read apart); its
# peak memory is the largest resident size of the R process, the file read
# included, as tolma's is of its whole run.
# Usage: bench/compare_with_coxph.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter, default every BM_tolma_fit size) chooses the sizes.
benchmarks=(bench_cox_fit)
source "$(dirname "$0")/compare_prologue.sh"

# name,iterations,real_time,... in seconds, then the counters named in the
# header (peak_rss_MB, data_MB); the names carry rows, p and ties.
pin "$build/bench/bench_cox_fit" --benchmark_filter="${BENCHMARK_FILTER:-BM_tolma_fit}" --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 == "name" { gsub(/"/, ""); for (i = 1; i <= NF; ++i) column[$i] = i }
           /^"BM_tolma_fit/ { gsub(/"/, "", $1); split($1, part, "/");
             sub("rows:", "", part[2]); sub("p:", "", part[3]); sub("ties:", "", part[4]);
             print part[2], part[3], (part[4] == 2 ? "efron" : "breslow"), $3,
                   $column["peak_rss_MB"], $column["data_MB"] }' > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  awk '{ printf "%8d x %-2d %-8s tolma %7.2f s, peak %6.0f MB (%.2f x the data)\n", $1, $2, $3, $4, $5, $5 / $6 }' "$data/tolma_times"
  exit 0
fi

printf "%-16s %-8s %10s %10s %8s %14s %14s\n" "data" "ties" "tolma (s)" "coxph (s)" "ratio" "tolma peak MB" "R peak MB"
while read -r rows p ties tolma peak _; do
  csv="$data/cox${rows}x${p}.csv"
  read -r coxph r_peak < <(pin Rscript --vanilla - "$csv" "$ties" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
d <- read.csv(args[1])
f <- as.formula(paste("Surv(time, status) ~", paste(grep("^x", names(d), value = TRUE), collapse = " + ")))
elapsed <- system.time(coxph(f, data = d, ties = args[2]))[["elapsed"]]
# The process's largest resident size so far, in kB.
status <- readLines("/proc/self/status")
peak_kb <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
cat(elapsed, peak_kb / 1024, "\n")
R
)
  printf "%8d x %-5d %-8s %10.2f %10.2f %8.3f %14.0f %14.0f\n" "$rows" "$p" "$ties" "$tolma" "$coxph" \
    "$(ratio "$tolma" "$coxph")" "$peak" "$r_peak"
done < "$data/tolma_times"
