#!/usr/bin/env bash
# Times the whole tolma run of a hundred strata of 10,000 rows
# (bench_strata, what 1) and of a covariate that programming statements
# compute from the time on 50,000 subjects (bench_time_dependent_program,
# what 1 and 2) and, when R with its survival package is installed, R's
# equivalent on the same files (reading the file and the fit): coxph with
# strata(s), and tmerge at each subject's own change followed by coxph on
# the (start, stop] rows. Prints the ratio for each. Usage:
#   bench/compare_analyses_with_coxph.sh [build folder, default build]
set -euo pipefail

build=${1:-build}
for b in bench_strata bench_time_dependent_program; do
  [ -x "$build/bench/$b" ] || { echo "no $build/bench/$b: build the benchmarks first" >&2; exit 2; }
done

data=${TOLMA_BENCH_DATA:-}
if [ -z "$data" ]; then
  data=$(mktemp -d /tmp/tolma-compare-XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
export TOLMA_BENCH_DATA="$data"

# name,iterations,real_time,... in seconds: "analysis seconds" lines.
{
  "$build/bench/bench_strata" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_strata/ { print ($1 ~ /what:1/ ? "strata" : "no-strata"), $3 }'
  "$build/bench/bench_time_dependent_program" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_tolma_time_dependent/ { split($1, part, "what:"); w = substr(part[2], 1, 1);
               print (w == "0" ? "no-program" : w == "1" ? "program" : "program-multipass"), $3 }'
} > "$data/tolma_times"

if ! command -v Rscript >/dev/null || ! Rscript -e 'library(survival)' >/dev/null 2>&1; then
  echo "R's survival package is not installed: the tolma times alone"
  cat "$data/tolma_times"
  exit 0
fi

r_time() {
  Rscript --vanilla - "$@" <<'R'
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

strata_r=$(r_time "$data/cox1000000x20_strata.csv" strata)
program_r=$(r_time "$data/cox50000x5_wait.csv" program)
printf "%-20s %10s %10s %8s\n" "analysis" "tolma (s)" "R (s)" "ratio"
while read -r what tolma; do
  case $what in
    strata) r=$strata_r ;;
    program*) r=$program_r ;;
    *) printf "%-20s %10.2f\n" "$what" "$tolma"; continue ;;
  esac
  printf "%-20s %10.2f %10.2f %8.3f\n" "$what" "$tolma" "$r" "$(awk -v a="$tolma" -v b="$r" 'BEGIN { print a / b }')"
done < "$data/tolma_times"
