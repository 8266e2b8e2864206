# The log partial likelihood of the shared-frailty model at fixed
# coefficients and frailties, for the Bayesian frailty sampler's members
# (tests/bayes/frailty_loglik_test.cpp), computed once with R's survival
# package and printed as the test's table (tests never call R):
#   Rscript tools/bayes_frailty_loglik_reference.R
# The frailty w of a record's cluster enters as an offset, with OFFSET=:
#   BRESLOW, EFRON  coxph(..., init = beta, iter.max = 0)$loglik[1] with
#                   the records repeated FREQ times and WEIGHT as case
#                   weights (the procedure's FREQ counts copies of a record,
#                   which Efron's terms see as tied records);
#   DISCRETE        clogit on the risk sets written out, one stratum per
#                   event time, the cases its events (method "exact");
#   EXACT           by enumeration: a tied group's probability that its d
#                   events (FREQ copies each) fail first is the sum over
#                   their d! orders of the product of the shares
#                   r_k / (rest + the risks of the events not yet failed).
# Two data forms: one time variable, and (start, stop] input.
suppressMessages(library(survival))

data <- data.frame(
  time   = c(5, 5, 5, 5, 3, 3, 8, 1, 7, 2, 4, 4, 4, 6, 2, 6, 4),
  status = c(1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1),
  x1     = c(0.5, 1.2, -0.3, 2.0, 0.1, 0.7, -1.0, 0.4, 0.3, 0.9, 1.5, -0.5, 0.2, 0.9, 0.0, -0.7, 0.6),
  x2     = c(1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0),
  c      = c(1, 2, 3, 1, 4, 2, 3, 4, 2, 1, 2, 1, 4, 3, 3, 4, 3),
  f      = c(1, 1, 2, 1, 1, 3, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1),
  w      = c(1.5, 1, 1, 0.5, 1, 1, 2, 1, 1, 1.2, 1, 1, 1, 1, 3, 1, 1),
  off    = c(0.1, 0, 0, -0.2, 0, 0.3, 0, 0, 0, 0, 0, 0, 0, 0.2, 0, 0, 0),
  grp    = c(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2),
  start  = c(0, 2, 0, 1, 0, 0, 3, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0))
points <- list(c(0, 0, 0, 0, 0, 0), c(0.7, -1.3, 0.4, -0.9, 1.6, -0.2))

# The records at risk at each event time, FREQ copies each: the stratum,
# the event time (the set), the case mark, x1, x2 and the record's offset
# and cluster.
risk_sets <- function(d, entry) {
  rows <- list()
  for (s in unique(d$grp)) {
    ds <- d[d$grp == s, ]
    for (t in sort(unique(ds$time[ds$status == 1]))) {
      at <- ds[ds$time >= t & (!entry | ds$start < t), ]
      for (i in seq_len(nrow(at))) for (k in seq_len(at$f[i])) {
        rows[[length(rows) + 1]] <- data.frame(set = paste(s, t), case = as.numeric(at$status[i] == 1 & at$time[i] == t),
                                               x1 = at$x1[i], z = at$x2[i], off = at$off[i], c = at$c[i])
      }
    }
  }
  do.call(rbind, rows)
}

permutations <- function(v) {
  if (length(v) <= 1) return(list(v))
  out <- list()
  for (i in seq_along(v)) for (p in permutations(v[-i])) out[[length(out) + 1]] <- c(v[i], p)
  out
}

exact_loglik <- function(sets, beta, frailty) {
  total <- 0
  for (s in unique(sets$set)) {
    rs <- sets[sets$set == s, ]
    r <- exp(rs$off + beta[1] * rs$x1 + beta[2] * rs$z + frailty[rs$c])
    events <- which(rs$case == 1)
    rest <- sum(r[rs$case == 0])
    p <- 0
    for (order in permutations(events)) {
      left <- sum(r[order]) + rest
      term <- 1
      for (k in order) {
        term <- term * r[k] / left
        left <- left - r[k]
      }
      p <- p + term
    }
    total <- total + log(p)
  }
  total
}

value <- function(form, ties, point) {
  beta <- point[1:2]; frailty <- point[3:6]
  weighted <- ties %in% c("breslow", "efron")
  entry <- form == "counting"
  if (ties %in% c("discrete", "exact")) {
    sets <- risk_sets(data, entry)
    if (ties == "exact") return(exact_loglik(sets, beta, frailty))
    sets$o <- sets$off + frailty[sets$c]
    fit <- clogit(case ~ x1 + z + offset(o) + strata(set), data = sets, method = "exact", init = beta,
                  control = coxph.control(iter.max = 0))
    return(fit$loglik[1])
  }
  long <- data[rep(seq_len(nrow(data)), data$f), ]
  long$o <- long$off + frailty[long$c]
  response <- if (entry) "Surv(start, time, status)" else "Surv(time, status)"
  formula <- as.formula(paste(response, "~ x1 + x2 + offset(o) + strata(grp)"))
  fit <- coxph(formula, data = long, weights = if (weighted) long$w else NULL, ties = ties, init = beta,
               control = coxph.control(iter.max = 0))
  fit$loglik[1]
}

for (form in c("plain", "counting"))
  for (ties in c("breslow", "efron", "discrete", "exact"))
    for (k in seq_along(points))
      cat(sprintf('    {"%s", "%s", %d, %.17g},\n', form, ties, k - 1, value(form, ties, points[[k]])))
