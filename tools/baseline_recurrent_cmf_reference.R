# Reference values of the robust mean cumulative function of the BASELINE
# statement for recurrent events in (start, stop] form
# (tests/programs/cases/baseline_recurrent_cmf.tolma): the infinitesimal
# jackknife of the Breslow cumulative hazard of a covariate set x, computed
# by hand from a coxph fit (R's survival package gives the coefficients and
# the model-based variance V), with all the records of one id forming one
# cluster. For record i (risk interval (s_i, T_i]):
#   Psi_ik = [event at t_k] / S0_k - sum_{s_i < t_j <= min(T_i, t_k)} r d_j / S0_j^2
#   U_i    = [event] (x - xbar(T_i)) - sum_{s_i < t_j <= T_i} r d_j / S0_j (x - xbar_j)
# the records of an id are summed (Psi cumulated over k), and the standard
# error of the mean function M(t_k) = rr L0(t_k) is
#   rr sqrt(sum over ids (Psi_ik - h_k' V U_i)^2),  h_k = Q_k - L0_k x,
# rr = exp(x'b), L0 = sum d/S0, Q = sum d S1/S0^2. The limits are
# M exp(-+ z se / M). (With every record its own cluster the standard
# errors differ: the test would fail if the clusters were not summed.)
# Run: Rscript tools/baseline_recurrent_cmf_reference.R tests/programs
suppressMessages(library(survival))
out <- commandArgs(TRUE)[1]
d <- read.csv(file.path(out, "data", "recurrent_events.csv"))
sets <- as.matrix(read.csv(file.path(out, "data", "recurrent_sets.csv")))
times <- c(1, 3, 6, 9.5, 14, 20, 25)
z <- qnorm(0.975)
fit <- coxph(Surv(start, stop, event) ~ x + trt, data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- fit$var
X <- cbind(d$x, d$trt); r <- as.vector(exp(X %*% b)); ev <- d$event == 1
at_risk <- function(t) d$start < t & d$stop >= t
ut <- sort(unique(d$stop[ev])); n <- length(ut)
S0 <- sapply(ut, function(t) sum(r[at_risk(t)]))
S1 <- do.call(rbind, lapply(ut, function(t) colSums(r[at_risk(t)] * X[at_risk(t), , drop = FALSE])))
dd <- sapply(ut, function(t) sum(ev & d$stop == t)); xbar <- S1 / S0
L0 <- cumsum(dd / S0); Q <- apply(dd * S1 / S0^2, 2, cumsum)
Psi <- matrix(0, nrow(d), n); U <- matrix(0, nrow(d), 2)
for (i in seq_len(nrow(d))) {
  for (k in which(ut > d$start[i] & ut <= d$stop[i])) {
    a <- r[i] * dd[k] / S0[k]
    Psi[i, k] <- Psi[i, k] - a / S0[k]; U[i, ] <- U[i, ] - a * (X[i, ] - xbar[k, ])
  }
  if (ev[i]) { k <- match(d$stop[i], ut); Psi[i, k] <- Psi[i, k] + 1 / S0[k]; U[i, ] <- U[i, ] + X[i, ] - xbar[k, ] }
}
Psi <- t(apply(Psi, 1, cumsum)); VU <- U %*% V
fmt <- function(x) ifelse(is.na(x), ".", trimws(formatC(x, digits = 15, format = "g")))
table_of <- function(cluster, lead) {
  P <- rowsum(Psi, cluster); W <- rowsum(VU, cluster)
  rows <- NULL
  for (s in seq_len(nrow(sets))) {
    x <- sets[s, ]; rr <- exp(sum(x * b))
    for (v in times) {
      if (v >= max(d$stop) + 1e-12) next
      k <- findInterval(v, ut)
      if (k == 0) { rows <- rbind(rows, c(lead, fmt(x), fmt(v), "0", ".", ".", ".")); next }
      h <- Q[k, ] - L0[k] * x
      g <- rr * sqrt(sum((P[, k] - W %*% h)^2))
      M <- rr * L0[k]; e <- exp(-z * g / M)
      rows <- rbind(rows, c(lead, fmt(x), fmt(v), fmt(M), fmt(g), fmt(M * e), fmt(M / e)))
    }
  }
  rows
}
header <- "x,trt,stop,CMF,StdErrCMF,LowerCMF,UpperCMF"
dir.create(file.path(out, "cases", "baseline_recurrent_cmf.tables"), showWarnings = FALSE)
write_table <- function(header, rows, name)
  writeLines(c(header, apply(rows, 1, paste, collapse = ",")),
             file.path(out, "cases", "baseline_recurrent_cmf.tables", name))
write_table(paste0("id,", header), table_of(d$id, "1"), "CMF_AGGREGATE.csv")
