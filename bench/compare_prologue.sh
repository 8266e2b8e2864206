# The opening that every bench/compare_*.sh script shares. A script names
# the benchmark programs it runs and then sources this file, its own
# arguments still in place ($1 is the build folder, default build):
#   benchmarks=(bench_cox_fit)
#   source "$(dirname "$0")/compare_prologue.sh"
# What it leaves:
#   build, tolma  the build folder and its tolma;
#   data          the folder of the generated data: TOLMA_BENCH_DATA when
#                 set (kept), else a fresh folder removed at the end;
#                 exported as TOLMA_BENCH_DATA, where the benchmarks write
#                 the files that R then reads;
#   cpus          CPUS, default 0-3: pin COMMAND... runs a command on those
#                 CPUs, so that tolma and R share the same cores;
#   have_r        1 when Rscript with its survival package runs, else 0
#                 (and a line that says so);
#   ratio A B     prints A / B.
# The machine's load (the 1, 5 and 15 minute load averages) is printed at
# the start and at the end, as a figure means little without it; other
# work may share the machine.
set -euo pipefail

build=${1:-build}
tolma="$build/runtime/tolma"
for benchmark in "${benchmarks[@]}"; do
  [ -x "$build/bench/$benchmark" ] || { echo "no $build/bench/$benchmark: build the benchmarks first" >&2; exit 2; }
done

cpus=${CPUS:-0-3}
pin() { taskset -c "$cpus" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

data=${TOLMA_BENCH_DATA:-}
own_data=0
if [ -z "$data" ]; then
  data=$(mktemp -d /tmp/tolma-compare-XXXXXX)
  own_data=1
fi
export TOLMA_BENCH_DATA="$data"
print_load() { echo "load at $(date -u +%H:%M:%S) UTC: $(cut -d ' ' -f 1-3 /proc/loadavg)"; }
finish_comparison() {
  print_load
  if [ "$own_data" = 1 ]; then rm -rf "$data"; fi
}
trap finish_comparison EXIT

have_r=1
if ! command -v Rscript >/dev/null || ! Rscript -e 'library(survival)' >/dev/null 2>&1; then
  have_r=0
  echo "R's survival package is not installed: the tolma figures alone"
fi
print_load
