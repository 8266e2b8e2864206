# Reference values of tests/programs/cases/roc_outside_unit_square: the
# Chambless-Diao estimate of the ROC curve of a Cox fit's risk score on
# lung (age, sex, ph.ecog, TIES=BRESLOW) at 60 and 900 days, written from
# the estimator's definition: the Kaplan-Meier mass S(T_i-) / n(T_i) of
# each failure by t on its score, 1/n less that mass as each subject's
# control mass; Se(c) the case mass above c over its total, Sp(c) the
# control mass at or below c over its total, the AUC by trapezoids from
# (1, 1). A curve with a rate or an area outside [0, 1] (by more than
# 1e-9) has no AUC and no curve; the integrated AUC averages the AUC of
# the other event times with the Kaplan-Meier jumps as weights.
# Run: Rscript tools/roc_chambless_diao_reference.R OUT_FOLDER
library(survival)
out <- commandArgs(TRUE)[1]
d <- na.omit(lung[, c("time", "status", "age", "sex", "ph.ecog")])
event <- d$status == 2
f <- coxph(Surv(time, status) ~ age + sex + ph.ecog, data = d, ties = "breslow",
           control = coxph.control(eps = 1e-15, toler.chol = 1e-16, iter.max = 100))
lp <- drop(as.matrix(d[, c("age", "sex", "ph.ecog")]) %*% coef(f))
n <- nrow(d)
km_before <- function(u) {
  s <- 1
  for (v in sort(unique(d$time[event & d$time < u]))) s <- s * (1 - sum(event & d$time == v) / sum(d$time >= v))
  s
}
curve <- function(t) {
  case <- ifelse(event & d$time <= t, sapply(d$time, km_before) / sapply(d$time, function(u) sum(d$time >= u)), 0)
  control <- 1 / n - case
  cuts <- sort(unique(lp))
  se <- sapply(cuts, function(c) sum(case[lp > c]) / sum(case))
  sp <- sapply(cuts, function(c) sum(control[lp <= c]) / sum(control))
  x <- c(1, 1 - sp); y <- c(1, se)
  area <- sum((x[-length(x)] - x[-1]) * (y[-length(y)] + y[-1]) / 2) + x[length(x)] * y[length(y)] / 2
  inside <- all(c(se, sp, area) >= -1e-9 & c(se, sp, area) <= 1 + 1e-9)
  list(cuts = cuts, se = se, sp = sp, area = area, inside = inside)
}
at <- c(60, 900)
curves <- lapply(at, curve)
areas <- sapply(curves, function(k) if (k$inside) k$area else NA)
for (k in seq_along(at)) cat("time", at[k], "area", sprintf("%.15g", curves[[k]]$area), "inside", curves[[k]]$inside, "\n")
times <- sort(unique(d$time[event]))
surv <- 1; jumps <- numeric(length(times)); a <- numeric(length(times))
for (k in seq_along(times)) {
  jumps[k] <- surv * sum(d$time == times[k] & event) / sum(d$time >= times[k])
  surv <- surv - jumps[k]
  ck <- curve(times[k])
  a[k] <- if (ck$inside) ck$area else NA
}
ok <- !is.na(a)
cat("event times outside", sum(!ok), "first", times[!ok][1], "\n")
fmt <- function(v) ifelse(is.na(v), ".", sprintf("%.15g", v))
writeLines(c("Source,Time,Estimate", paste0("Model,", at, ",", fmt(areas))), file.path(out, "AUC.csv"))
writeLines(c("Source,IAUC", paste0("Model,", fmt(sum(a[ok] * jumps[ok]) / sum(jumps[ok])))),
           file.path(out, "IAUC.csv"))
writeLines(c("_SOURCE_,_TIME_,_AUC_", paste0("Model,", at, ",", fmt(areas))), file.path(out, "AREAS.csv"))
rows <- "_SOURCE_,_TIME_,_CUTOFF_,_SENSIT_,_1MSPEC_"
for (k in seq_along(at)) {
  ck <- curves[[k]]
  rows <- c(rows, paste0("Model,", at[k], ",.,1,1"))
  se <- if (ck$inside) ck$se else NA; fp <- if (ck$inside) 1 - ck$sp else NA
  rows <- c(rows, paste0("Model,", at[k], ",", fmt(ck$cuts), ",", fmt(se), ",", fmt(fp)))
}
writeLines(rows, file.path(out, "CURVES.csv"))
