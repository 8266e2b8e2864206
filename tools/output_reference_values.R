# Computes, once, the reference values of the output_lung_* cases: run
#   Rscript tools/output_reference_values.R TIES strata|nostrata LUNG_CSV OUR_STATS_CSV OUT_CSV
# (TIES efron or breslow). OUR_STATS_CSV only gives the layout: its
# statistic columns are replaced by the values computed here. Tests never
# run this script.
library(survival)
args <- commandArgs(TRUE)
ties <- args[1]; strat <- args[2] == "strata"; lung <- args[3]; ours <- args[4]; out <- args[5]
d <- read.csv(lung, na.strings=c(".",""))
d$event <- as.integer(d$status == 2)
if (strat) {
  f <- coxph(Surv(time, event) ~ age + ph_karno + strata(sex), data=d, ties=ties, na.action=na.exclude,
             control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
  vars <- c("age", "ph_karno"); sg <- d$sex
} else {
  f <- coxph(Surv(time, event) ~ age + sex + ph_karno, data=d, ties=ties, na.action=na.exclude,
             control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
  vars <- c("age", "sex", "ph_karno"); sg <- rep(1, nrow(d))
}
b <- coef(f); V <- vcov(f)
X <- as.matrix(d[, vars])
used <- complete.cases(X) & !is.na(d$time) & !is.na(d$event)
xb <- drop(X %*% b)
sxb <- sqrt(rowSums((X %*% V) * X))
# Breslow cumulative hazard at each observation's own time, from time 0, per stratum,
# on the centred scale of each stratum (the product r_i H(t_i) does not depend on it).
H <- rep(NA, nrow(d)); ar <- rep(NA, nrow(d))
for (s in unique(sg[used])) {
  idx <- which(used & sg == s)
  r <- exp(xb[idx])
  for (i in idx) {
    ts <- sort(unique(d$time[idx][d$event[idx] == 1 & d$time[idx] <= d$time[i]]))
    h <- 0
    for (t in ts) h <- h + sum(d$event[idx] == 1 & d$time[idx] == t) / sum(r[d$time[idx] >= t])
    H[i] <- h * exp(xb[i])
    ar[i] <- sum(d$time[idx] >= d$time[i])
  }
}
surv <- exp(-H); ls <- -H; lls <- ifelse(H > 0, log(H), NA)
mart <- residuals(f, "martingale"); dev <- residuals(f, "deviance")
sco <- residuals(f, "score"); dfb <- residuals(f, "dfbeta")
sch <- residuals(f, "schoenfeld"); ssch <- residuals(f, "scaledsch")
if (is.null(dim(sch))) { sch <- matrix(sch, ncol=1); ssch <- matrix(ssch, ncol=1) }
# Schoenfeld rows: events by stratum and time; ties in input order.
ev <- which(used & d$event == 1)
ev <- ev[order(sg[ev], d$time[ev], ev)]
stopifnot(length(ev) == nrow(sch))
S <- matrix(NA, nrow(d), length(vars)); WS <- S
S[ev, ] <- sch; WS[ev, ] <- sweep(ssch, 2, b)
# The Schoenfeld residuals of tied events differ from their rows by one
# mean row: checks the pairing.
for (t in unique(d$time[ev])) for (s in unique(sg[ev])) {
  k <- ev[d$time[ev] == t & sg[ev] == s]
  if (length(k) > 1) stopifnot(max(abs(sweep(X[k, , drop=FALSE] - S[k, , drop=FALSE], 2, X[k[1], ] - S[k[1], ]))) < 1e-9)
}
U <- as.matrix(sco); U[is.na(U)] <- NA
uu <- which(used)
Uu <- U[uu, , drop=FALSE]
ld <- rep(NA, nrow(d)); ld[uu] <- rowSums((Uu %*% V) * Uu)
# LMAX: the leading eigenvector of the matrix of those products over each
# stratum's observations.
lmax <- rep(NA, nrow(d))
for (s in unique(sg[uu])) {
  k <- uu[sg[uu] == s]
  lmax[k] <- abs(eigen(U[k, , drop=FALSE] %*% V %*% t(U[k, , drop=FALSE]), symmetric=TRUE)$vectors[, 1])
}
o <- read.csv(ours, check.names=FALSE, na.strings=".")
o$xb <- xb; o$sxb <- sxb; o$ar <- ar; o$s <- surv; o$ls <- ls; o$lls <- lls; o$mart <- mart; o$dev <- dev
for (j in seq_along(vars)) {
  o[[paste0("RESSCH_", vars[j])]] <- S[, j]
  o[[paste0("RESSCO_", vars[j])]] <- U[, j]
  o[[paste0("WTSCHOEN_", vars[j])]] <- WS[, j]
  o[[paste0("DFBETA_", vars[j])]] <- as.matrix(dfb)[, j]
}
o$ldv <- ld; o$lmx <- lmax
o$xb[!used] <- NA; o$sxb[!used] <- NA
write.csv(o, out, row.names=FALSE, na=".", quote=FALSE)
cat("coef", b, "\n")
cat("sum mart", tapply(mart[uu], sg[uu], sum), " sum score", colSums(Uu), "\n")
