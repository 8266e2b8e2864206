# Reference values of tests/programs/cases/roc_time_dependent: the IPCW
# AUC (cases: an event by t, weighed by 1 / G(T-), G the censoring
# survival with censorings counted after the events at their time;
# controls: followed past t) of the risk scores of three Cox fits on lung,
# at 180, 365 and 550 days, counted pair by pair, and the integrated AUC
# over the event times with the Kaplan-Meier jumps as weights.
# Run: Rscript tools/roc_time_dependent_reference.R
library(survival)
d <- na.omit(lung[, c("time", "status", "age", "sex", "ph.ecog")])
event <- d$status == 2
scores <- list(
  Model = predict(coxph(Surv(time, status) ~ age + sex + ph.ecog, data = d, ties = "breslow"), type = "lp"),
  Age = predict(coxph(Surv(time, status) ~ age, data = d, ties = "breslow"), type = "lp"),
  "Sex and ECOG" = predict(coxph(Surv(time, status) ~ sex + ph.ecog, data = d, ties = "breslow"), type = "lp"))
g_before <- sapply(d$time, function(t) {
  g <- 1
  for (u in sort(unique(d$time[!event & d$time < t]))) {
    g <- g * (1 - sum(!event & d$time == u) / sum(d$time > u | (d$time == u & !event)))
  }
  g
})
auc <- function(lp, t) {
  cases <- which(event & d$time <= t)
  controls <- which(d$time > t)
  if (length(cases) == 0 || length(controls) == 0) return(NA)
  num <- 0
  den <- 0
  for (i in cases) {
    w <- 1 / g_before[i]
    num <- num + w * sum((lp[i] > lp[controls]) + 0.5 * (lp[i] == lp[controls]))
    den <- den + w * length(controls)
  }
  num / den
}
times <- sort(unique(d$time[event]))
surv <- 1
jumps <- numeric(length(times))
for (k in seq_along(times)) {
  at_risk <- sum(d$time >= times[k])
  deaths <- sum(d$time == times[k] & event)
  jumps[k] <- surv * deaths / at_risk
  surv <- surv - jumps[k]
}
for (name in names(scores)) {
  lp <- scores[[name]]
  cat(name, "AUC", sprintf("%.15g", sapply(c(180, 365, 550), function(t) auc(lp, t))), "\n")
  a <- sapply(times, function(t) auc(lp, t))
  ok <- !is.na(a)
  cat(name, "IAUC", sprintf("%.15g", sum(a[ok] * jumps[ok]) / sum(jumps[ok])), "\n")
}
