# The cause-specific Cox fits of tests/programs/cases/eventcode_cox_by_groups:
# transplant (status 1) the event, death (2) and censoring (0) censored,
# Efron's ties, in each treatment group of tests/programs/data/pbc_by_trt.csv.
# Run: Rscript tools/eventcode_cox_reference.R
library(survival)
d <- read.csv("tests/programs/data/pbc_by_trt.csv")
for (g in sort(unique(d$trt))) {
  fit <- coxph(Surv(time, status == 1) ~ age + bili, data = d[d$trt == g, ], ties = "efron",
               control = coxph.control(eps = 1e-10, toler.chol = 1e-14, iter.max = 50))
  cat(sprintf("trt=%d\n", g))
  print(cbind(estimate = coef(fit), stderr = sqrt(diag(vcov(fit)))), digits = 15)
  cat(sprintf("-2 log L: %.12f %.12f\n", -2 * fit$loglik[1], -2 * fit$loglik[2]))
}
