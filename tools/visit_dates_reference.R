# Reference fit for tests/programs/cases/visit_dates: the (start, stop]
# records of tests/programs/data/visit_intervals.csv, Efron's ties.
# Run: Rscript tools/visit_dates_reference.R
library(survival)
visits <- read.csv("tests/programs/data/visit_intervals.csv")
fit <- coxph(Surv(start, stop, status) ~ age + level, data = visits, ties = "efron",
             control = coxph.control(eps = 1e-12, iter.max = 50))
print(format(coef(fit), digits = 15))
print(format(sqrt(diag(vcov(fit))), digits = 15))
print(format(fit$loglik, digits = 15))
