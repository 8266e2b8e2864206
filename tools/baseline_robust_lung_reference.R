# Reference values of the robust (COVS) standard errors of the BASELINE
# curves on lung (tests/programs/cases/baseline_lung_robust.tolma), also at
# the covariate sets of the widest linear predictors of the data: the
# infinitesimal jackknife of the Breslow cumulative hazard of a covariate set
# x, computed by hand from a coxph fit (R's survival package gives the
# coefficients and the model-based variance V; its own robust survfit
# standard error keeps the model-based term of the baseline hazard, so it is
# not this one). For subject i (one observation, or with AGGREGATE all the
# observations of one inst value, a missing inst being one subject):
#   Psi_ik = sum over its observations of  [event at t_k] / S0_k
#            - sum_{t_j <= min(T, t_k)} r d_j / S0_j^2     (cumulated over k)
#   U_i    = sum over its observations of  [event] (x - xbar(T))
#            - sum_{t_j <= T} r d_j / S0_j (x - xbar_j)
# and the standard error of C(t_k) = rr L0(t_k) is
#   rr sqrt(sum_i (Psi_ik - h_k' V U_i)^2),  h_k = Q_k - L0_k x,
# rr = exp(x'b), L0 = sum d/S0, Q = sum d S1/S0^2. STDERR of S is S times it;
# the limits are CLTYPE=LOG: S exp(-+ z g) on the cumulative-hazard scale.
# Run: Rscript tools/baseline_robust_lung_reference.R tests/programs/cases
suppressMessages(library(survival))
out <- commandArgs(TRUE)[1]
d <- read.csv("tests/data/lung.csv")
times <- c(50, 100, 200, 365, 500, 730, 1000)
default_sets <- rbind(c(60, 1), c(70, 2))
# The widest linear predictors of the data: the youngest of sex 2 and the
# oldest of sex 1.
extreme_sets <- rbind(c(39, 2), c(82, 1))
z <- qnorm(0.975)
fit <- coxph(Surv(time, status) ~ age + sex, data = d, ties = "breslow",
             control = coxph.control(eps = 1e-11, iter.max = 50))
b <- coef(fit); V <- fit$var
X <- cbind(d$age, d$sex); r <- as.vector(exp(X %*% b)); ev <- d$status == 2; tt <- d$time
ut <- sort(unique(tt[ev])); n <- length(ut)
S0 <- sapply(ut, function(t) sum(r[tt >= t]))
S1 <- do.call(rbind, lapply(ut, function(t) colSums(r[tt >= t] * X[tt >= t, , drop = FALSE])))
dd <- sapply(ut, function(t) sum(ev & tt == t)); xbar <- S1 / S0
L0 <- cumsum(dd / S0); Q <- apply(dd * S1 / S0^2, 2, cumsum)
Psi <- matrix(0, nrow(d), n); U <- matrix(0, nrow(d), 2)
for (i in seq_len(nrow(d))) {
  for (k in which(ut <= tt[i])) {
    a <- r[i] * dd[k] / S0[k]
    Psi[i, k] <- Psi[i, k] - a / S0[k]; U[i, ] <- U[i, ] - a * (X[i, ] - xbar[k, ])
  }
  if (ev[i]) { k <- match(tt[i], ut); Psi[i, k] <- Psi[i, k] + 1 / S0[k]; U[i, ] <- U[i, ] + X[i, ] - xbar[k, ] }
}
Psi <- t(apply(Psi, 1, cumsum)); VU <- U %*% V
fmt <- function(x) ifelse(is.na(x), ".", trimws(formatC(x, digits = 15, format = "g")))
table_of <- function(cluster, sets = default_sets) {
  P <- rowsum(Psi, cluster); W <- rowsum(VU, cluster)
  rows <- NULL
  for (s in seq_len(nrow(sets))) {
    x <- sets[s, ]; rr <- exp(sum(x * b))
    for (v in times) {
      if (v >= max(tt) + 1e-12) next
      k <- findInterval(v, ut)
      h <- Q[k, ] - L0[k] * x
      g <- rr * sqrt(sum((P[, k] - W %*% h)^2))
      C <- rr * L0[k]; S <- exp(-C); e <- exp(-z * g / C)
      rows <- rbind(rows, c(fmt(x), fmt(v), fmt(S), fmt(S * g), fmt(exp(-(C + z * g))),
                            fmt(if (C - z * g < 0) 1 else exp(-(C - z * g))), fmt(C), fmt(g), fmt(C * e), fmt(C / e)))
    }
  }
  rows
}
header <- "age,sex,time,Survival,StdErrSurvival,LowerSurvival,UpperSurvival,CumHaz,StdErrCumHaz,LowerCumHaz,UpperCumHaz"
dir.create(file.path(out, "baseline_lung_robust.tables"), showWarnings = FALSE)
write_table <- function(rows, name)
  writeLines(c(header, apply(rows, 1, paste, collapse = ",")), file.path(out, "baseline_lung_robust.tables", name))
write_table(table_of(seq_len(nrow(d))), "BL_ROBUST.csv")
write_table(table_of(ifelse(is.na(d$inst), -1, d$inst)), "BL_ROBUST_AGGREGATE.csv")
write_table(table_of(seq_len(nrow(d)), extreme_sets), "BL_ROBUST_EXTREME.csv")
