#!/usr/bin/env bash
# Times ASSESS VAR=(x1 x2) PH / RESAMPLE=1000 (BM_tolma_assess what 1, the
# whole tolma run, and what 0, the fit alone) and, when R with its
# survival package is installed, the same checks in R (below) on the same
# file: coxph under BRESLOW, then Lin, Wei and Ying's simulation with 1,000
# sets of standard normal multipliers G_i of
#   the cumulative martingale residuals against x1 and x2,
#     W(x) = sum_i G_i [delta_i I(X_i <= x) - r_i I(X_i <= x) HG(T_i)]
#            - eta(x)' I^-1 sum_i delta_i G_i (X_i - xbar(T_i)),
#     HG(t) the sum over the events up to t of G_i / S0, eta(x) the
#     derivative of the observed W(x) in beta;
#   and the score process of each covariate, standardised by the square
#   root of its information,
#     U(t) = sum_i delta_i G_i I(T_i <= t) (X_i - xbar(T_i)) - I(t) I^-1 U(inf),
# each p-value the share of simulated suprema at least the observed one.
# R's time is the whole R run (reading the file, the fit and the
# simulation); its small matrix products run on one BLAS thread (a
# threaded BLAS only adds its overhead to them). The script prints the
# times and the ratio, then both programs' observed suprema and p-values
# (the p-values differ by the Monte Carlo error of the multipliers; the
# suprema agree to the fits' convergence and, where the largest value
# falls at tied values of a covariate or of the time, to how the tie is
# taken: R's processes here are read at the end of each tied group).
# Usage: bench/compare_assess_with_r.sh [build folder, default build]
# CPUS (default 0-3) pins both; ROWS (default 100000: 5000, 20000 or
# 100000) the size.
benchmarks=(bench_assess)
source "$(dirname "$0")/compare_prologue.sh"
rows=${ROWS:-100000}

# BM_tolma_assess/rows:<rows>/what:<what>: what and seconds.
pin "$build/bench/bench_assess" --benchmark_filter="BM_tolma_assess/rows:$rows/what:[01]/" --benchmark_format=csv \
    2>/dev/null |
  awk -F, '/^"BM_tolma_assess/ { split($1, part, "what:"); print substr(part[2], 1, 1), $3 }' > "$data/tolma_times"
fit_alone=$(awk '$1 == 0 { print $2 }' "$data/tolma_times")
assess=$(awk '$1 == 1 { print $2 }' "$data/tolma_times")

# tolma's suprema and p-values, from the tables of one more run.
name="cox${rows}x5"
tables=$(mktemp -d "$data/tables-XXXXXX")
echo "proc tolma data=$name; model time*status(0) = x1 x2 x3 x4 x5 / ties=breslow;" \
  "assess var=(x1 x2) ph / resample=1000 seed=7; run;" > "$data/${name}_assess_printed.tolma"
pin "$tolma" --work "$data" --tables "$tables" "$data/${name}_assess_printed.tolma" >/dev/null 2>&1
tolma_checks() { awk -F, 'NR > 1 { printf "%s %.6f %.3f\n", $1, $2, $5 }' "$tables/$1"; }

if [ "$have_r" = 0 ]; then
  printf "%s rows: fit alone %.2f s, with ASSESS %.2f s\n" "$rows" "$fit_alone" "$assess"
  tolma_checks FunctionalFormSupTest.csv
  tolma_checks ProportionalHazardsSupTest.csv
  exit 0
fi

read -r -a r_run < <(OPENBLAS_NUM_THREADS=1 pin Rscript --vanilla - "$data/$name.csv" 1000 <<'R'
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(survival))
draws <- as.integer(args[2])
elapsed <- system.time({
  d <- read.csv(args[1], na.strings = ".")
  covariates <- grep("^x", names(d), value = TRUE)
  fit <- coxph(as.formula(paste("Surv(time, status) ~", paste(covariates, collapse = " + "))), data = d,
               ties = "breslow")
  X <- as.matrix(d[, covariates])
  p <- ncol(X)
  r <- exp(drop(X %*% coef(fit)))
  # The distinct event times t_k and, for each, the risk set's sums.
  times <- sort(unique(d$time[d$status == 1]))
  K <- length(times)
  at_risk_from <- function(values) {  # sum over records with T_i >= t_k of values (rows)
    o <- order(d$time)
    cum <- apply(as.matrix(values)[o, , drop = FALSE], 2, function(v) rev(cumsum(rev(v))))
    first <- findInterval(times, d$time[o], left.open = TRUE) + 1
    cum[first, , drop = FALSE]
  }
  S0 <- drop(at_risk_from(r))
  S1 <- at_risk_from(r * X)
  S2 <- at_risk_from(do.call(cbind, lapply(seq_len(p), function(j) r * X[, j] * X)))
  xbar <- S1 / S0
  event <- d$status == 1
  k_of <- match(d$time, times)              # an event record's time index
  dk <- tabulate(k_of[event], K)
  # I(t_k), cumulated: d_k (S2/S0 - xbar xbar').
  increments <- dk * (S2 / S0 - do.call(cbind, lapply(seq_len(p), function(j) xbar[, j] * xbar)))
  information_to <- apply(increments, 2, cumsum)            # K x p^2
  information <- matrix(information_to[K, ], p, p)
  inverse <- solve(information)
  # I(t_k) I^-1 as K x p^2, so that row k times u gives I(t_k) I^-1 u.
  carry <- t(apply(information_to, 1, function(v) matrix(v, p, p) %*% inverse))
  H <- cumsum(dk / S0)
  Q <- apply(dk * xbar / S0, 2, cumsum)
  k_at <- findInterval(d$time, times)                        # last event time <= T_i
  H_at <- ifelse(k_at > 0, H[pmax(k_at, 1)], 0)
  Q_at <- Q[pmax(k_at, 1), , drop = FALSE] * (k_at > 0)
  martingale <- event - r * H_at
  centred <- X[event, , drop = FALSE] - xbar[k_of[event], , drop = FALSE]
  # The score process and its sup, standardised.
  # Sums of the events' rows at each event time (K rows).
  by_time <- function(values) {
    A <- rowsum(values, k_of[event], reorder = TRUE)
    full <- matrix(0, K, ncol(A))
    full[as.integer(rownames(A)), ] <- A
    full
  }
  score_path <- function(weights) apply(by_time(weights * centred), 2, cumsum)
  scale_ph <- sqrt(diag(information))
  observed_ph <- apply(abs(score_path(rep(1, sum(event)))), 2, max) / scale_ph
  # Functional form of the first two covariates.
  form <- covariates[1:2]
  x_order <- lapply(form, function(v) order(X[, v]))
  last_of_ties <- lapply(seq_along(form), function(j) {
    x <- X[x_order[[j]], form[j]]
    c(x[-1] != x[-length(x)], TRUE)
  })
  E <- r * (X * H_at - Q_at)
  eta <- lapply(seq_along(form), function(j) apply(E[x_order[[j]], , drop = FALSE], 2, cumsum)[last_of_ties[[j]], ])
  observed_form <- sapply(seq_along(form), function(j)
    max(abs(cumsum(martingale[x_order[[j]]])[last_of_ties[[j]]])))
  set.seed(7)
  exceed_ph <- rep(0, p)
  exceed_form <- rep(0, length(form))
  event_k <- k_of[event]
  for (draw in seq_len(draws)) {
    G <- rnorm(nrow(d))
    g <- G[event]
    path <- score_path(g)
    u <- path[K, ]
    simulated <- path - carry %*% kronecker(matrix(u), diag(p))
    exceed_ph <- exceed_ph + (apply(abs(simulated), 2, max) / scale_ph >= observed_ph)
    v <- drop(inverse %*% u)
    HG <- cumsum(drop(by_time(matrix(g))) / S0)
    w <- ifelse(event, G, 0) - r * ifelse(k_at > 0, HG[pmax(k_at, 1)], 0)
    for (j in seq_along(form)) {
      simulated_form <- cumsum(w[x_order[[j]]])[last_of_ties[[j]]] - drop(eta[[j]] %*% v)
      exceed_form[j] <- exceed_form[j] + (max(abs(simulated_form)) >= observed_form[j])
    }
  }
})[["elapsed"]]
cat(elapsed, observed_form, exceed_form / draws, observed_ph, exceed_ph / draws, "\n")
R
)
printf "%-9s %14s %14s %10s %8s\n" "rows" "tolma fit (s)" "tolma ASSESS" "R (s)" "ratio"
printf "%-9s %14.2f %14.2f %10.2f %8.3f\n" "$rows" "$fit_alone" "$assess" "${r_run[0]}" "$(ratio "$assess" "${r_run[0]}")"
echo
printf "%-22s %14s %14s %9s %9s\n" "check" "tolma sup" "R sup" "tolma p" "R p"
{
  tolma_checks FunctionalFormSupTest.csv | sed 's/^/form /'
  tolma_checks ProportionalHazardsSupTest.csv | sed 's/^/ph /'
} | {
  # R's line: seconds, then the two functional-form suprema and p-values,
  # then the five PH suprema and p-values.
  form=(${r_run[@]:1:4})
  ph=(${r_run[@]:5:10})
  f=0
  h=0
  while read -r kind variable sup p; do
    if [ "$kind" = form ]; then
      printf "%-22s %14s %14.6f %9s %9.3f\n" "functional form $variable" "$sup" "${form[$f]}" "$p" "${form[$((f + 2))]}"
      f=$((f + 1))
    else
      printf "%-22s %14s %14.6f %9s %9.3f\n" "PH $variable" "$sup" "${ph[$h]}" "$p" "${ph[$((h + 5))]}"
      h=$((h + 1))
    fi
  done
}
