# Reference values of the EVENTCODE= tests (tests/extmodels), computed once
# with R's cmprsk and survival packages and stored in the tests.
#
# The subdistribution fits (cmprsk::crr, whose variance includes the term of
# the estimated censoring distribution) are computed on the data sets with
# every censored time moved half a unit later, so that no event ties a
# censoring: the tests move them the same way. crr's censoring survival is
# then the one the procedure uses at every event and competing time.
# crr runs to a gradient of 1e-12 so that its estimates are settled to the
# digits stored.
# Run from the repository root: Rscript tools/competing_risks_reference.R
library(cmprsk)
library(survival)
options(digits = 15)

untied <- function(d, time, status) {
  d[[time]] <- ifelse(d[[status]] == 0, d[[time]] + 0.5, d[[time]])
  d
}
show <- function(label, fit) {
  cat(label, "\n")
  cat("  coef ", sprintf("%.15g", fit$coef), "\n")
  cat("  se   ", sprintf("%.15g", sqrt(diag(fit$var))), "\n")
}

pbc <- untied(read.csv("tests/data/pbc_cr.csv", na.strings = "."), "time", "status")
show("pbc: time*status(0) = age bili albumin / eventcode=2",
     crr(pbc$time, pbc$status, cbind(pbc$age, pbc$bili, pbc$albumin), failcode = 2, cencode = 0, gtol = 1e-12, maxiter = 100))

mgus <- read.csv("tests/data/mgus2_cr.csv", na.strings = ".")
mgus <- untied(mgus[!is.na(mgus$hgb), ], "etime", "event")
show("mgus2: etime*event(0) = age hgb / eventcode=1",
     crr(mgus$etime, mgus$event, cbind(mgus$age, mgus$hgb), failcode = 1, cencode = 0, gtol = 1e-12, maxiter = 100))

# Without competing events (status 1 counted as censored): Breslow's Cox
# fit with its robust sandwich variance.
pbc <- read.csv("tests/data/pbc_cr.csv", na.strings = ".")
cox <- coxph(Surv(time, status == 2) ~ age + bili + albumin, data = pbc, ties = "breslow", robust = TRUE)
cat("pbc: time*status(0 1) = age bili albumin / eventcode=2 (Cox, Breslow, robust)\n")
cat("  coef ", sprintf("%.15g", coef(cox)), "\n")
cat("  se   ", sprintf("%.15g", sqrt(diag(cox$var))), "\n")
