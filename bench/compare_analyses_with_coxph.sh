#!/usr/bin/env bash
# Times the whole tolma run of a hundred strata of 10,000 rows
# (bench_strata, what 1) and of a covariate that programming statements
# compute from the time on 50,000 subjects (bench_time_dependent_program,
# what 1 and 2) and, when R with its survival package is installed, R's
# equivalent on the same files (reading the file and the fit): coxph with
# strata(s), and tmerge at each subject's own change followed by coxph on
# the (start, stop] rows. Prints the ratio for each. Usage:
#   bench/compare_analyses_with_coxph.sh [build folder, default build]
# CPUS (default 0-3) pins both; BENCHMARK_FILTER (a Google Benchmark
# filter) runs some of the benchmarks only.
benchmarks=(bench_strata bench_time_dependent_program)
source "$(dirname "$0")/compare_prologue.sh"

# name,iterations,real_time,... in seconds: "analysis seconds" lines.
{
  pin "$build/bench/bench_strata" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_strata/ { print ($1 ~ /what:1/ ? "strata" : "no-strata"), $3 }'
  pin "$build/bench/bench_time_dependent_program" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_time_dependent/ { split($1, part, "what:"); w = substr(part[2], 1, 1);
               print (w == "0" ? "no-program" : w == "1" ? "program" : "program-multipass"), $3 }'
} > "$data/tolma_times"

if [ "$have_r" = 0 ]; then
  cat "$data/tolma_times"
  exit 0
fi

r_time() {
  pin Rscript --vanilla - "$@" <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
cat(system.time({
  d <- read.csv(args[1], na.strings = ".")  # the generated files write a missing value as "."
  x <- paste(grep("^x", names(d), value = TRUE), collapse = " + ")
  if (args[2] == "strata") {
    coxph(as.formula(paste("Surv(time, status) ~", x, "+ strata(s)")), data = d, ties = "efron")
  } else {
    # tmerge splits each subject at its own change only: plant is 1 after w.
    d$id <- seq_len(nrow(d))
    base <- tmerge(d, d, id = id, death = event(time, status))
    change <- d[!is.na(d$w) & d$w < d$time, c("id", "w")]
    split <- tmerge(base, change, id = id, plant = tdc(w))
    coxph(as.formula(paste("Surv(tstart, tstop, death) ~ plant +", x)), data = split, ties = "efron")
  }
})[["elapsed"]])
R
}

# R runs once for each analysis that tolma's runs include.
r_times() {
  case $1 in
    strata) r_time "$data/cox1000000x20_strata.csv" strata ;;
    program) r_time "$data/cox50000x5_wait.csv" program ;;
  esac
}
declare -A r
printf "%-20s %10s %10s %8s\n" "analysis" "tolma (s)" "R (s)" "ratio"
while read -r what tolma; do
  case $what in
    strata | program*) peer=${what%-multipass} ;;
    *) printf "%-20s %10.2f\n" "$what" "$tolma"; continue ;;
  esac
  [ -n "${r[$peer]:-}" ] || r[$peer]=$(r_times "$peer")
  printf "%-20s %10.2f %10.2f %8.3f\n" "$what" "$tolma" "${r[$peer]}" "$(ratio "$tolma" "${r[$peer]}")"
done < "$data/tolma_times"
