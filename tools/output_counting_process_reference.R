# The reference values of tests/programs/cases/output_heart_counting_process:
# the OUTPUT statistics of heart's (start, stop] records under TIES=EFRON,
# one row per record. Run once with Rscript from the repository's root as
#   Rscript tools/output_counting_process_reference.R OUR_STATS_CSV OUT_CSV
# (OUR_STATS_CSV only gives the layout: its statistic columns are replaced
# by the values computed here); the test keeps the numbers and never calls R.
# From the fit: linear predictor, martingale, Schoenfeld, score and dfbeta
# residuals. By hand: STDXBETA, the survival at each record's stop time from
# time 0 (Breslow's sum over every event time up to it), and the number at
# risk at an event's time. Deviance residuals, LD and LMAX are not formed
# for (start, stop] records, nor the number at risk of a censored record.
library(survival)
args <- commandArgs(TRUE)
d <- read.csv("tests/data/heart.csv")
f <- coxph(Surv(start, stop, event) ~ age + year + surgery + transplant, data=d, ties="efron",
           control=coxph.control(eps=1e-15, toler.chol=1e-16, iter.max=100))
vars <- c("age", "year", "surgery", "transplant")
b <- coef(f); V <- vcov(f)
X <- as.matrix(d[, vars])
xb <- drop(X %*% b)
r <- exp(xb)
times <- sort(unique(d$stop[d$event == 1]))
dH <- sapply(times, function(t) sum(d$event == 1 & d$stop == t) / sum(r[d$start < t & d$stop >= t]))
H <- sapply(d$stop, function(t) sum(dH[times <= t]))
ar <- ifelse(d$event == 1, sapply(d$stop, function(t) sum(d$start < t & d$stop >= t)), NA)
sch <- residuals(f, "schoenfeld")
ev <- which(d$event == 1)
ev <- ev[order(d$stop[ev], ev)]
S <- matrix(NA, nrow(d), length(vars)); S[ev, ] <- sch
for (t in unique(d$stop[ev])) {
  k <- ev[d$stop[ev] == t]
  if (length(k) > 1) stopifnot(max(abs(sweep(X[k, ] - S[k, ], 2, X[k[1], ] - S[k[1], ]))) < 1e-9)
}
o <- read.csv(args[1], check.names=FALSE, na.strings=".")
o$xb <- xb; o$sxb <- sqrt(rowSums((X %*% V) * X)); o$ar <- ar; o$s <- exp(-H * r)
o$mart <- residuals(f, "martingale")
U <- residuals(f, "score"); D <- residuals(f, "dfbeta")
for (j in seq_along(vars)) {
  o[[paste0("RESSCH_", vars[j])]] <- S[, j]
  o[[paste0("RESSCO_", vars[j])]] <- U[, j]
  o[[paste0("DFBETA_", vars[j])]] <- D[, j]
}
write.csv(o, args[2], row.names=FALSE, na=".", quote=FALSE)
