#!/usr/bin/env bash
# Times the whole tolma run of the EFRON fit on 1,000,000 rows of the
# continuous generated data (bench_output_statistics, rows 1000000, input 0,
# ties 2) alone (what 0) and with OUTPUT OUT= XBETA= (what 4), and, when R
# with its survival package is installed, R's equivalent on the same file:
# read.csv, coxph, predict(type = "lp") added to the data frame and
# write.csv of it. Prints the ratio of the OUTPUT run to the fit alone and
# to R. Usage:
#   bench/compare_output_with_r.sh [build folder, default build]
# CPUS (default 0-3) pins both.
benchmarks=(bench_output_statistics)
source "$(dirname "$0")/compare_prologue.sh"

# name,iterations,real_time,... in seconds.
pin "$build/bench/bench_output_statistics" --benchmark_format=csv \
  --benchmark_filter='rows:1000000/what:[04]/input:0/ties:2' 2>/dev/null |
  awk -F, '/^"BM_tolma_statistics/ { print ($1 ~ /what:4/ ? "output" : "fit"), $3 }' > "$data/tolma_times"
fit=$(awk '$1 == "fit" { print $2 }' "$data/tolma_times")
output=$(awk '$1 == "output" { print $2 }' "$data/tolma_times")
printf "%-28s %10s\n" "tolma fit alone (s)" "$fit" "tolma with OUTPUT OUT= (s)" "$output"
printf "%-28s %10s\n" "OUTPUT run / fit alone" "$(ratio "$output" "$fit")"
[ "$have_r" = 0 ] && exit 0

r=$(pin Rscript --vanilla - "$data/coxcont1000000x10.csv" "$data/r_out.csv" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
cat(system.time({
  d <- read.csv(args[1], na.strings = ".")
  x <- paste(grep("^x", names(d), value = TRUE), collapse = " + ")
  fit <- coxph(as.formula(paste("Surv(time, status) ~", x)), data = d, ties = "efron")
  d$xb <- predict(fit, type = "lp")
  write.csv(d, args[2], row.names = FALSE)
})[["elapsed"]])
R
)
printf "%-28s %10s\n" "R with write.csv (s)" "$r" "tolma OUTPUT run / R" "$(ratio "$output" "$r")"
